#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// HOME for the length of one test: a new empty folder of its own (removed with everything in it
// afterwards), or a given text. The HOME the process had before, or its absence, comes back when
// the object goes.
class ScopedHome {
  public:
    ScopedHome() : folder_(std::in_place) { set(QFile::encodeName(folder_->path())); }
    explicit ScopedHome(const QByteArray& value) { set(value); }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    ~ScopedHome() {
        if (saved_) {
            qputenv("HOME", *saved_);
        } else {
            qunsetenv("HOME");
        }
    }

    // Whether the folder of its own could be made (always true for a given text).
    bool isValid() const { return !folder_ || folder_->isValid(); }
    // The folder HOME names.
    QString path() const { return QFile::decodeName(qgetenv("HOME")); }
    QString filePath(const QString& name) const { return path() + u'/' + name; }

  private:
    void set(const QByteArray& value) {
        if (qEnvironmentVariableIsSet("HOME")) {
            saved_ = qgetenv("HOME");
        }
        qputenv("HOME", value);
    }

    std::optional<QTemporaryDir> folder_;
    std::optional<QByteArray> saved_;
};
