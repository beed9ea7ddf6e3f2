/*
 * Builds the status item and its menu and sends chosen entries to their actions. At launch the
 * item gets two routes to the menu: a click handler that pops up a fresh menu and runs the chosen
 * entry, and a menu source that the front end asks with an occasion, whose chosen entries come
 * back through performMenuEntry. Every menu build inspects mounts and partitions anew, and a
 * partition already mounted under the base appears under Eject rather than Mount. Mount entries
 * carry a partition identifier and Eject entries a mount point.
 */
#include "app/AppDelegate.h"

#include "platform/Application.h"
#include "platform/FileManager.h"
#include "platform/PathComponents.h"
#include "platform/StatusItem.h"
#include "texts/Texts.h"

// The parameter is used here, not platform_, because platform_ is declared after mountBaseDir and
// is not yet bound when this initializer runs. A home of /home/u gives /home/u/exfat-volumes.
AppDelegate::AppDelegate(Platform& platform)
    : mountBaseDir(appendPathComponent(platform.files.homeDirectory(), "exfat-volumes")),
      platform_(platform) {
    // Only the existence counts: a file standing at the path is left alone and reported nowhere.
    bool isDirectory = false;
    if (!platform_.files.fileExistsAtPath(mountBaseDir, isDirectory)) {
        platform_.files.createDirectoryAtPath(mountBaseDir);
    }
}

AppDelegate::~AppDelegate() = default;

QString AppDelegate::alreadyRunningNotice() {
    return L(platform_.languages, kCodesAlreadyRunning, 41,
             "exfatbar is already running: its menu is under its item in the panel");
}

void AppDelegate::applicationDidFinishLaunching() {
    statusItem = platform_.application.statusItemWithLength(-1.0);
    statusItem->setTitle("exFAT");
    statusItem->setHighlightMode(true);
    // The click route and the menu-source route both end in performMenuEntry, so each action has
    // one entry point.
    statusItem->setAction([this] { statusItemClicked(); });
    statusItem->setMenuSource([this](MenuOccasion occasion) { return statusMenu(occasion); },
                              [this](const MenuEntry& entry) { performMenuEntry(entry); });
}

StatusMenu AppDelegate::statusMenu(MenuOccasion occasion) {
    StatusMenu menu;
    menu.title = "";
    // The mount inspection, with its clean-up of vanished volumes, comes before the listing.
    const MountMap mounts = occasion == MenuOccasion::Click ? currentMountsUnderBase()
                                                            : mountsUnderBase(StaleMounts::LeftOut);
    const QList<CandidatePartition> candidates = scanCandidatePartitions();
    QList<CandidatePartition> mountable;
    menu.autoenablesItems = false;
    // With candidates disk2s1 and disk3s1 and mounts {disk2s1}, only disk3s1 gets a Mount entry.
    for (const CandidatePartition& candidate : candidates) {
        if (!mounts.contains(candidate.identifier)) {
            mountable.append(candidate);
        }
    }

    LanguagePreferences& languages = platform_.languages;
    const auto header = [](const QString& title) {
        MenuEntry entry;
        entry.title = title;
        entry.enabled = false;
        return entry;
    };
    const auto actionEntry = [](const QString& title, MenuAction action) {
        MenuEntry entry;
        entry.title = title;
        entry.action = action;
        return entry;
    };

    if (!mounts.isEmpty()) {
        menu.addItem(header(L(languages, kCodesEject, 4, "Eject")));
        for (auto mount = mounts.cbegin(); mount != mounts.cend(); ++mount) {
            const QString eject = L(languages, kCodesEject, 4, "Eject");
            // With no free-space text the title drops the parentheses: "Eject: disk2s1" instead of
            // "Eject: disk2s1 (…)".
            const std::optional<QString> freeSpace = freeSpaceStringForMountPoint(mount.value());
            const QString title = freeSpace ? eject + ": " + mount.key() + " (" + *freeSpace + ")"
                                            : eject + ": " + mount.key();
            MenuEntry entry = actionEntry(title, MenuAction::Unmount);
            // unmountAction runs umount on this mount point and takes its last path component as
            // the identifier for the Desktop link.
            entry.representedObject = mount.value();
            menu.addItem(entry);
        }
        menu.addItem(MenuEntry::separatorItem());
    }
    if (!mountable.isEmpty()) {
        menu.addItem(header(L(languages, kCodesMount, 4, "Mount")));
        for (const CandidatePartition& candidate : mountable) {
            const QString title = L(languages, kCodesMount, 4, "Mount") + ": " +
                                  candidate.identifier + " (" + candidate.sizeText + ")";
            MenuEntry entry = actionEntry(title, MenuAction::Mount);
            // mountAction builds the device path /dev/<identifier> and the mount point under the
            // base from this.
            entry.representedObject = candidate.identifier;
            menu.addItem(entry);
        }
        menu.addItem(MenuEntry::separatorItem());
    }
    if (mounts.isEmpty() && mountable.isEmpty()) {
        // On a Japanese system the title is "exFAT" followed by text built from stored codes;
        // elsewhere it is the English sentence.
        const QString title = IsJapaneseSystem(languages)
                                  ? "exFAT" + JPStringFromCodes(kCodesNoDriveTail, 12)
                                  : QString("No exFAT drives found");
        menu.addItem(header(title));
        menu.addItem(MenuEntry::separatorItem());
    }
    // Quit is always the last entry, whatever was found.
    menu.addItem(actionEntry(L(languages, kCodesQuit, 2, "Quit"), MenuAction::Quit));
    return menu;
}

void AppDelegate::statusItemClicked() {
    const StatusMenu menu = statusMenu();
    const std::optional<qsizetype> chosen = statusItem->popUpStatusItemMenu(menu);
    // The menu still exists while the chosen entry's action runs.
    if (chosen && *chosen >= 0 && *chosen < menu.entries.size()) {
        performMenuEntry(menu.entries[*chosen]);
    }
}

void AppDelegate::performMenuEntry(const MenuEntry& entry) {
    // The menu-source route also arrives here, so this check covers entries chosen either way.
    if (!entry.isActionable()) {
        return;
    }
    switch (entry.action) {
        case MenuAction::Quit:
            quitAction();
            break;
        case MenuAction::Mount:
            mountAction(entry);
            break;
        case MenuAction::Unmount:
            unmountAction(entry);
            break;
        case MenuAction::None:
            break;
    }
}

void AppDelegate::quitAction() {
    // Volumes stay mounted and their Desktop links stay in place.
    platform_.application.terminate();
}
