#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// Tells when the disks or the mounts of the machine may have changed: a device node came or went
// in /dev, udev recorded an event of a device, or the mount table changed. A burst of changes (a
// stick with four partitions) is told once, a moment after it has settled. Nothing is told where
// neither can be watched.
class SystemChangeWatcher : public QObject {
    Q_OBJECT

  public:
    explicit SystemChangeWatcher(QObject* parent = nullptr);
    ~SystemChangeWatcher() override;

  signals:
    void changed();

  private:
    int devices_ = -1;
    int mounts_ = -1;
    std::unique_ptr<QSocketNotifier> devicesNotifier_;
    std::unique_ptr<QSocketNotifier> mountsNotifier_;
    QTimer settle_;
};
