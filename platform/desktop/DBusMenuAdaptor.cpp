/*
 * Answers com.canonical.dbusmenu calls by forwarding each one to the DBusMenuExporter that is the
 * adaptor's parent. It also relays the exporter's layoutUpdated signal to the bus. The group calls
 * loop over the exporter's single-id methods and gather the ids that failed.
 */
#include "platform/desktop/DBusMenuAdaptor.h"

#include "platform/desktop/DBusMenuExporter.h"

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter* exporter)
    : QDBusAbstractAdaptor(exporter), exporter_(exporter) {
    // Every layout change reaches hosts as the interface's LayoutUpdated signal, with the revision
    // and the parent passed through unchanged.
    connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                DBusMenuLayoutItem& layout) {
    layout = exporter_->layout(parentId, recursionDepth, propertyNames);
    // The revision is read after the layout, in the same call, so the host pairs this layout with
    // this number.
    return exporter_->revision();
}

DBusMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                               const QStringList& propertyNames) {
    return exporter_->groupProperties(ids, propertyNames);
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    return exporter_->property(id, name);
}

// The event data and the timestamp are ignored; only the id and the event name matter.
void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    exporter_->event(id, eventId);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList& events) {
    QList<int> errors;
    for (const DBusMenuEvent& event : events) {
        // The exporter returns false for an id it does not know. For example, events for ids 0 and
        // 99, with no entry 99, give the list [99].
        if (!exporter_->event(event.id, event.eventId)) {
            errors.append(event.id);
        }
    }
    return errors;
}

bool DBusMenuAdaptor::AboutToShow(int id) {
    return exporter_->aboutToShow(id);
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> updated;
    for (int id : ids) {
        // Only the root can be rebuilt. Any other id is reported in idErrors, even one that names
        // an existing entry.
        if (id == DBusMenuExporter::kRoot) {
            if (exporter_->aboutToShow(id)) {
                updated.append(id);
            }
        } else {
            idErrors.append(id);
        }
    }
    return updated;
}
