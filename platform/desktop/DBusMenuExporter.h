#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include "platform/StatusMenu.h"
#include "platform/desktop/DBusMenuTypes.h"

// The status menu for tray hosts that show an item's menu themselves, as com.canonical.dbusmenu:
// the host reads the layout and sends the chosen entry back. The menu is never empty and never
// stale when a host opens it: it is built when exported, rebuilt from the live system whenever
// the system changes (`refresh`), both without changing anything, and built once more when the
// host says it is about to show it, which is a click. The answer to that tells the host to read
// the new layout; the new layout is announced only after that answer: an importer of
// libdbusmenu-qt's kind (Plasma's) takes the first announcement after a "changed" answer for the
// one that answer meant and skips it, so an announcement sent before the answer would make it
// skip the next real change. libdbusmenu-gtk's importer and GNOME's read the layout again either
// way.
// An entry keeps its id for as long as it leads to the same action on the same volume (its text,
// the free space say, may change); an id is never given to another entry, so a host that sends
// the id of an entry that has gone since its menu opened chooses nothing. 0 is the root.
class DBusMenuExporter : public QObject {
    Q_OBJECT

  public:
    // The id of the menu's root.
    static constexpr int kRoot = 0;

    // `build` gives the menu as the system stands now, for the occasion; `perform` runs a chosen
    // entry (a copy, run after the host's call has been answered, so it lives as long as its
    // action runs).
    DBusMenuExporter(std::function<StatusMenu(MenuOccasion)> build,
                     std::function<void(const MenuEntry&)> perform, QObject* parent = nullptr);

    // Exports the menu at `path` on `connection`; false when the path is taken.
    bool exportOn(QDBusConnection connection, const QString& path);
    // Rebuilds the menu from the live system without changing anything, and announces it when it
    // changed.
    void refresh();
    // Takes `menu`, built for a click elsewhere (the program's own menu), as the menu, and
    // announces it when it changed.
    void take(StatusMenu menu);

    // For the adaptor: the D-Bus interface's calls.
    uint revision() const { return revision_; }
    DBusMenuLayoutItem layout(int parentId, int depth, const QStringList& names) const;
    DBusMenuItemPropertiesList groupProperties(const QList<int>& ids,
                                               const QStringList& names) const;
    QDBusVariant property(int id, const QString& name) const;
    bool event(int id, const QString& eventId);
    bool aboutToShow(int id);

  signals:
    void layoutUpdated(uint revision, int parent);

  private:
    QVariantMap propertiesOf(int id, const QStringList& names) const;
    // Takes `menu` as the menu, its entries keeping the ids they had; false when it is the menu
    // there was.
    bool adopt(StatusMenu menu);
    // The index of the entry with `id`, or -1 (the root, or no such entry).
    qsizetype indexOf(int id) const { return indexOfId_.value(id, -1); }

    std::function<StatusMenu(MenuOccasion)> build_;
    std::function<void(const MenuEntry&)> perform_;
    StatusMenu menu_;
    QList<int> ids_;  // the id of each entry of menu_
    QHash<int, qsizetype> indexOfId_;
    QHash<QString, int> idOfKey_;  // an entry's identity, see entryKey
    int nextId_ = 1;
    uint revision_ = 1;
};
