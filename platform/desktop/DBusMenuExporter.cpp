#include "platform/desktop/DBusMenuExporter.h"

#include "platform/desktop/DBusMenuAdaptor.h"

#include <QMetaObject>

namespace {

// What an entry is, apart from how it reads: an action and its volume, or else a text (a header,
// the word that no drive is found) or a separator; the n-th of its kind.
QString entryKey(const MenuEntry& entry, int occurrence) {
    QString key;
    if (entry.isSeparator) {
        key = QStringLiteral("separator");
    } else if (entry.action != MenuAction::None) {
        key = QStringLiteral("action %1 %2")
                  .arg(static_cast<int>(entry.action))
                  .arg(entry.representedObject.value_or(QStringLiteral("-")));
    } else {
        key = QStringLiteral("text ") + entry.title;
    }
    return key + QStringLiteral(" #%1").arg(occurrence);
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(std::function<StatusMenu(MenuOccasion)> build,
                                   std::function<void(const MenuEntry&)> perform, QObject* parent)
    : QObject(parent), build_(std::move(build)), perform_(std::move(perform)) {
    registerDBusMenuTypes();
    // Populated from the start: a host opens only a menu that has entries.
    adopt(build_(MenuOccasion::Refresh));
    new DBusMenuAdaptor(this);
}

bool DBusMenuExporter::adopt(StatusMenu menu) {
    if (menu == menu_ && !ids_.isEmpty()) {
        return false;
    }
    QHash<QString, int> idOfKey;
    QHash<QString, int> occurrences;
    ids_.clear();
    indexOfId_.clear();
    for (qsizetype i = 0; i < menu.entries.size(); ++i) {
        const MenuEntry& entry = menu.entries[i];
        const QString kind = entryKey(entry, 0);
        const QString key = entryKey(entry, occurrences[kind]++);
        const int id = idOfKey_.contains(key) ? idOfKey_.value(key) : nextId_++;
        idOfKey.insert(key, id);
        ids_.append(id);
        indexOfId_.insert(id, i);
    }
    // The ids of entries that went are not given again.
    idOfKey_ = std::move(idOfKey);
    menu_ = std::move(menu);
    return true;
}

bool DBusMenuExporter::exportOn(QDBusConnection connection, const QString& path) {
    return connection.registerObject(path, this, QDBusConnection::ExportAdaptors);
}

void DBusMenuExporter::refresh() {
    take(build_(MenuOccasion::Refresh));
}

void DBusMenuExporter::take(StatusMenu menu) {
    if (adopt(std::move(menu))) {
        ++revision_;
        emit layoutUpdated(revision_, kRoot);
    }
}

QVariantMap DBusMenuExporter::propertiesOf(int id, const QStringList& names) const {
    QVariantMap properties;
    if (id == kRoot) {
        properties.insert("children-display", QString("submenu"));
    } else {
        const MenuEntry& entry = menu_.entries[indexOf(id)];
        if (entry.isSeparator) {
            properties.insert("type", QString("separator"));
        } else {
            properties.insert("label", dbusMenuLabel(entry.title));
            properties.insert("enabled", entry.enabled);
        }
        properties.insert("visible", true);
    }
    if (names.isEmpty()) {
        return properties;
    }
    QVariantMap asked;
    for (const QString& name : names) {
        if (properties.contains(name)) {
            asked.insert(name, properties.value(name));
        }
    }
    return asked;
}

DBusMenuLayoutItem DBusMenuExporter::layout(int parentId, int depth,
                                            const QStringList& names) const {
    DBusMenuLayoutItem item;
    if (parentId != kRoot && indexOf(parentId) < 0) {
        return item;
    }
    item.id = parentId;
    item.properties = propertiesOf(parentId, names);
    // The entries are the root's children and have none of their own.
    if (parentId == kRoot && depth != 0) {
        for (int id : ids_) {
            DBusMenuLayoutItem child;
            child.id = id;
            child.properties = propertiesOf(id, names);
            item.children.append(child);
        }
    }
    return item;
}

DBusMenuItemPropertiesList DBusMenuExporter::groupProperties(const QList<int>& ids,
                                                             const QStringList& names) const {
    DBusMenuItemPropertiesList found;
    for (int id : ids) {
        if (id == kRoot || indexOf(id) >= 0) {
            found.append({id, propertiesOf(id, names)});
        }
    }
    return found;
}

QDBusVariant DBusMenuExporter::property(int id, const QString& name) const {
    if (id != kRoot && indexOf(id) < 0) {
        return QDBusVariant(QVariant());
    }
    return QDBusVariant(propertiesOf(id, {}).value(name));
}

bool DBusMenuExporter::event(int id, const QString& eventId) {
    const qsizetype index = indexOf(id);
    if (eventId != "clicked" || index < 0) {
        return id == kRoot || index >= 0;
    }
    const MenuEntry entry = menu_.entries[index];
    if (entry.isActionable() && perform_) {
        // After the host's call has been answered: an action may show an alert and wait. The
        // menu is then rebuilt, for the volumes the action mounted or ejected.
        QMetaObject::invokeMethod(
            this,
            [this, entry] {
                perform_(entry);
                refresh();
            },
            Qt::QueuedConnection);
    }
    return true;
}

bool DBusMenuExporter::aboutToShow(int id) {
    if (id != kRoot || !adopt(build_(MenuOccasion::Click))) {
        return false;
    }
    // Announced once the answer has gone out (see the class's comment).
    const uint revision = ++revision_;
    QMetaObject::invokeMethod(
        this, [this, revision] { emit layoutUpdated(revision, kRoot); }, Qt::QueuedConnection);
    return true;
}
