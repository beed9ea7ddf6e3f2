/*
 * Declares the adaptor that serves a DBusMenuExporter as com.canonical.dbusmenu. Its slots carry
 * the interface's method names. The four Q_PROPERTY lines become D-Bus properties with fixed
 * values. Non-const reference parameters become additional output values of their methods.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/desktop/DBusMenuTypes.h"

class DBusMenuExporter;

// com.canonical.dbusmenu on the bus, for a DBusMenuExporter.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

  public:
    // Constructed with the exporter as its QObject parent.
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter);

    // Version 3 of the dbusmenu protocol.
    uint version() const { return 3; }
    // Labels are always laid out left to right.
    QString textDirection() const { return "ltr"; }
    QString status() const { return "normal"; }
    // No icon theme paths are offered.
    QStringList iconThemePath() const { return {}; }

  public slots:
    // The return value is the menu's revision; `layout` is the second reply value.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   DBusMenuLayoutItem& layout);
    DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                  const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const DBusMenuEventList& events);
    bool AboutToShow(int id);
    // Returns the ids whose menus changed; `idErrors` is filled with the ids that could not be
    // handled.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

  signals:
    // All three belong to the interface; every change is announced as a new layout, the other two
    // are never sent.
    void ItemsPropertiesUpdated(const DBusMenuItemPropertiesList& updatedProps,
                                const DBusMenuItemKeysList& removedProps);
    // Emitted through the connection made in the constructor.
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

  private:
    // Not owned: the exporter is the adaptor's parent and outlives it.
    DBusMenuExporter* exporter_;
};
