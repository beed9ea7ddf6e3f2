#pragma once

#include <QList>
#include <QString>

#include <optional>

// The controller operations a menu entry can lead to. Every action is sent to the controller.
enum class MenuAction { None, Unmount, Mount, Quit };

// One entry of the status menu: a separator or an ordinary entry.
struct MenuEntry {
    bool isSeparator = false;
    QString title;
    bool enabled = true;
    MenuAction action = MenuAction::None;
    // The datum the action needs: a mount point (Eject) or a partition identifier (Mount).
    std::optional<QString> representedObject;
    // Always empty: no entry has a keyboard shortcut (the front ends show none).
    QString keyEquivalent;

    static MenuEntry separatorItem() {
        MenuEntry separator;
        separator.isSeparator = true;
        return separator;
    }
    // Whether choosing the entry does anything.
    bool isActionable() const { return !isSeparator && enabled && action != MenuAction::None; }

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// Why a status menu is built. At a click both inspections run, the clean-up of vanished volumes
// with them. A host that shows the menu itself keeps it current between clicks too; that menu is
// built without running anything that changes the system: a vanished volume is left out of it,
// and its clean-up waits for the next click.
enum class MenuOccasion { Click, Refresh };

// The status menu: built afresh at every click, shown once, then dropped.
struct StatusMenu {
    QString title;
    // Switched off by the controller; the front ends never enable or disable entries themselves,
    // so they do not read it.
    bool autoenablesItems = true;
    QList<MenuEntry> entries;

    void addItem(MenuEntry entry) { entries.append(std::move(entry)); }

    friend bool operator==(const StatusMenu&, const StatusMenu&) = default;
};
