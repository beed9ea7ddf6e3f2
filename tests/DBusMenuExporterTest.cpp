#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/desktop/DBusMenuExporter.h"
#include "tests/Printers.h"

namespace {

MenuEntry header(const QString& title) {
    MenuEntry entry;
    entry.title = title;
    entry.enabled = false;
    return entry;
}
MenuEntry mountEntry(const QString& identifier, const QString& size) {
    MenuEntry entry;
    entry.title = "Mount: " + identifier + " (" + size + ")";
    entry.action = MenuAction::Mount;
    entry.representedObject = identifier;
    return entry;
}
MenuEntry quitEntry() {
    MenuEntry entry;
    entry.title = "Quit";
    entry.action = MenuAction::Quit;
    return entry;
}
StatusMenu menuOf(QList<MenuEntry> entries) {
    StatusMenu menu;
    menu.title = "exFAT";
    menu.entries = std::move(entries);
    return menu;
}

// An exporter over a menu the test sets, recording what it performs and announces.
class Exported : public ::testing::Test {
  protected:
    void SetUp() override {
        exporter = std::make_unique<DBusMenuExporter>(
            [this](MenuOccasion occasion) {
                ++builds;
                if (occasion == MenuOccasion::Click) {
                    ++clicks;
                }
                return current;
            },
            [this](const MenuEntry& entry) { performed.append(entry.title); });
        QObject::connect(exporter.get(), &DBusMenuExporter::layoutUpdated,
                         [this](uint revision, int parent) {
                             announced.append(revision);
                             EXPECT_EQ(parent, 0);
                         });
    }
    // The root's children: id and label (or "---"), and whether enabled.
    QList<std::pair<int, QString>> children() const {
        QList<std::pair<int, QString>> found;
        for (const DBusMenuLayoutItem& child : exporter->layout(0, -1, {}).children) {
            QString text = child.properties.value("type").toString() == "separator"
                               ? QString("---")
                               : child.properties.value("label").toString();
            if (child.properties.contains("enabled") &&
                !child.properties.value("enabled").toBool()) {
                text += " [disabled]";
            }
            found.append({child.id, text});
        }
        return found;
    }
    int idOf(const QString& label) const {
        for (const auto& [id, text] : children()) {
            if (text == label) {
                return id;
            }
        }
        return -1;
    }

    StatusMenu current = menuOf(
        {header("Mount"), mountEntry("sdb1", "7.5 GB"), MenuEntry::separatorItem(), quitEntry()});
    std::unique_ptr<DBusMenuExporter> exporter;
    int builds = 0;
    // How many of the builds were a click's (the clean-up of vanished volumes runs at those).
    int clicks = 0;
    QStringList performed;
    QList<uint> announced;
};

TEST_F(Exported, CompleteBeforeAnyHostAsks) {
    // Built once when exported, as no click: a host that reads the layout first finds every
    // entry, and nothing was changed for it.
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(clicks, 0);
    const DBusMenuLayoutItem root = exporter->layout(0, -1, {});
    EXPECT_EQ(root.properties.value("children-display").toString(), "submenu");
    QStringList texts;
    for (const auto& [id, text] : children()) {
        texts.append(text);
    }
    EXPECT_EQ(texts, QStringList({"Mount [disabled]", "Mount: sdb1 (7.5 GB)", "---", "Quit"}));
    // Depth 0 is the root alone; only the properties asked for are given.
    EXPECT_TRUE(exporter->layout(0, 0, {}).children.isEmpty());
    const DBusMenuLayoutItem labels = exporter->layout(0, 1, {"label"});
    ASSERT_EQ(labels.children.size(), 4);
    EXPECT_EQ(labels.children[1].properties.keys(), QStringList({"label"}));
    // An id that is no entry's.
    EXPECT_EQ(exporter->layout(999, -1, {}).id, 0);
    EXPECT_TRUE(exporter->layout(999, -1, {}).properties.isEmpty());
    EXPECT_TRUE(exporter->groupProperties({999}, {}).isEmpty());
    EXPECT_FALSE(exporter->property(999, "label").variant().isValid());
}

TEST(DBusMenuLabel, UnderscoresAreKeptAsTheyAre) {
    struct Case {
        QString title;
        QString label;
    };
    // "_" marks a mnemonic in DBusMenu: a label "MY_STICK" would read "MYSTICK".
    const Case cases[] = {{"Eject: MY_STICK", "Eject: MY__STICK"}, {"__", "____"}, {"a b", "a b"}};
    for (const Case& c : cases) {
        EXPECT_EQ(dbusMenuLabel(c.title), c.label);
    }
}

TEST_F(Exported, AboutToShowIsAClickAndAnnouncesAChangeAfterItsAnswer) {
    const int quitId = idOf("Quit");
    const int firstId = idOf("Mount: sdb1 (7.5 GB)");
    EXPECT_FALSE(exporter->aboutToShow(0));
    EXPECT_EQ(clicks, 1) << "a host about to show the menu is a click";
    QCoreApplication::processEvents();
    EXPECT_TRUE(announced.isEmpty());
    const uint before = exporter->revision();

    // A stick comes before the first: the entries that stay keep their ids.
    current = menuOf({header("Mount"), mountEntry("sda1", "1.0 GB"), mountEntry("sdb1", "7.5 GB"),
                      MenuEntry::separatorItem(), quitEntry()});
    EXPECT_TRUE(exporter->aboutToShow(0));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(exporter->revision(), before + 1) << "the answer's layout is there to be read";
    // Announced once the answer has gone out, not before: an importer of libdbusmenu-qt's kind
    // takes the first announcement after a "changed" answer for that answer's own.
    EXPECT_TRUE(announced.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, QList<uint>({before + 1}));
    EXPECT_EQ(idOf("Mount: sdb1 (7.5 GB)"), firstId);
    EXPECT_EQ(idOf("Quit"), quitId);
    const int newId = idOf("Mount: sda1 (1.0 GB)");
    EXPECT_GT(newId, 0);
    EXPECT_NE(newId, firstId);
    EXPECT_NE(newId, quitId);

    // Only the root can be about to show.
    EXPECT_FALSE(exporter->aboutToShow(firstId));
    // Unchanged: nothing announced.
    EXPECT_FALSE(exporter->aboutToShow(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.size(), 1);

    // A change the system announces between clicks: a refresh, which is no click, announces it
    // at once.
    current.entries.removeAt(1);
    const int clicksBefore = clicks;
    exporter->refresh();
    EXPECT_EQ(clicks, clicksBefore);
    EXPECT_EQ(announced, QList<uint>({before + 1, before + 2}));
}

TEST_F(Exported, AMenuBuiltForAClickElsewhereIsTakenWithoutAnotherBuild) {
    const int buildsBefore = builds;
    StatusMenu shown = current;
    shown.entries.insert(1, mountEntry("sda1", "1.0 GB"));
    exporter->take(shown);
    EXPECT_EQ(builds, buildsBefore);
    EXPECT_EQ(idOf("Mount: sda1 (1.0 GB)") > 0, true);
    EXPECT_EQ(announced.size(), 1);
    exporter->take(shown);
    EXPECT_EQ(announced.size(), 1) << "the same menu again is no change";
}

TEST_F(Exported, AChosenEntryRunsItsOwnActionOrNone) {
    const int mountId = idOf("Mount: sdb1 (7.5 GB)");
    const int headerId = idOf("Mount [disabled]");
    const int separatorId = idOf("---");
    // Not clicks, or entries without an action: nothing is run.
    EXPECT_TRUE(exporter->event(mountId, "hovered"));
    EXPECT_TRUE(exporter->event(headerId, "clicked"));
    EXPECT_TRUE(exporter->event(separatorId, "clicked"));
    EXPECT_FALSE(exporter->event(999, "clicked"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(performed.isEmpty());

    // The action runs after the host's call has returned; the menu is rebuilt after it, as no
    // click (the action has run its own inspections).
    const int buildsBefore = builds;
    const int clicksBefore = clicks;
    EXPECT_TRUE(exporter->event(mountId, "clicked"));
    EXPECT_TRUE(performed.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(performed, QStringList({"Mount: sdb1 (7.5 GB)"}));
    EXPECT_EQ(builds, buildsBefore + 1);
    EXPECT_EQ(clicks, clicksBefore);

    // The host's menu was opened before sdb1 went and sdc1 came where it stood: the id the host
    // sends is sdb1's, which chooses nothing now, and never sdc1.
    current = menuOf(
        {header("Mount"), mountEntry("sdc1", "2.0 GB"), MenuEntry::separatorItem(), quitEntry()});
    exporter->refresh();
    EXPECT_NE(idOf("Mount: sdc1 (2.0 GB)"), mountId);
    performed.clear();
    EXPECT_FALSE(exporter->event(mountId, "clicked"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(performed.isEmpty());

    // sdb1 comes back: a new id, not the one a stale menu may still hold.
    current = menuOf(
        {header("Mount"), mountEntry("sdb1", "7.5 GB"), MenuEntry::separatorItem(), quitEntry()});
    exporter->refresh();
    EXPECT_NE(idOf("Mount: sdb1 (7.5 GB)"), mountId);
}

TEST_F(Exported, AnEntryWhoseTextChangesKeepsItsId) {
    // Eject's free space, say: the same action on the same volume.
    const int id = idOf("Mount: sdb1 (7.5 GB)");
    current.entries[1].title = "Mount: sdb1 (7.4 GB)";
    exporter->refresh();
    EXPECT_EQ(idOf("Mount: sdb1 (7.4 GB)"), id);
    EXPECT_TRUE(exporter->event(id, "clicked"));
    QCoreApplication::processEvents();
    EXPECT_EQ(performed, QStringList({"Mount: sdb1 (7.4 GB)"}));
}

}  // namespace
