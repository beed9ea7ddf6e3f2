#include "app/AppDelegate.h"
#include "platform/AlertPresenter.h"
#include "platform/FileManager.h"
#include "platform/PathComponents.h"
#include "texts/Texts.h"

namespace {

// What the alert says of a command cut off at its time limit, in place of its output (none
// counts): "no answer from mount.exfat within 120 s".
QString noAnswer(LanguagePreferences& languages, const QString& command,
                 std::chrono::milliseconds limit) {
    return L(languages, kCodesNoAnswer, 21, "no answer from %1 within %2 s")
        .arg(lastPathComponent(command))
        .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

void AppDelegate::mountAction(const MenuEntry& sender) {
    if (!sender.representedObject) {
        return;
    }
    const QString identifier = *sender.representedObject;
    const QString devicePath = "/dev/" + identifier;
    const QString mountPoint = appendPathComponent(mountBaseDir, identifier);
    FileManager& files = platform_.files;

    // The installer has told the user why, if there is anything to tell.
    if (!ensureCLIToolsInstalled()) {
        return;
    }
    // Made only when nothing stands there; whatever stands there is left for the mount command
    // to judge.
    bool isDirectory = false;
    if (!files.fileExistsAtPath(mountPoint, isDirectory)) {
        files.createDirectoryAtPath(mountPoint);
    }
    // Detach it from wherever the system itself mounted it; what that says does not matter.
    runTaskAtPath(platform_.commands.diskutil, {"unmount", devicePath});
    std::optional<std::chrono::milliseconds> cutOff;
    const QString output =
        runTaskAtPath(platform_.commands.mountExfat, {"-o", "nobrowse", devicePath, mountPoint},
                      TimeLimit::Action, &cutOff);

    // The mount list, not the command's status, says whether it worked.
    if (currentMountsUnderBase().contains(identifier)) {
        removeDesktopLinkForIdentifier(identifier);
        files.createSymbolicLinkAtPath(desktopLinkPathForIdentifier(identifier), mountPoint);
        return;
    }
    platform_.alerts.runModal(
        {L(platform_.languages, kCodesMountFail, 11, "Failed to mount"), "OK", "", "",
         devicePath + "\n\n" +
             (cutOff ? noAnswer(platform_.languages, platform_.commands.mountExfat, *cutOff)
                     : output)});
}

void AppDelegate::unmountAction(const MenuEntry& sender) {
    if (!sender.representedObject) {
        return;
    }
    const QString mountPoint = *sender.representedObject;
    const QString identifier = lastPathComponent(mountPoint);
    std::optional<std::chrono::milliseconds> cutOff;
    const QString output =
        runTaskAtPath(platform_.commands.umount, {mountPoint}, TimeLimit::Action, &cutOff);

    // Still listed at that very mount point, under whatever key: the volume stays.
    const MountMap mounts = currentMountsUnderBase();
    for (auto mount = mounts.cbegin(); mount != mounts.cend(); ++mount) {
        if (mount.value() == mountPoint) {
            platform_.alerts.runModal(
                {L(platform_.languages, kCodesEjectFail, 11, "Failed to eject"), "OK", "", "",
                 mountPoint + "\n\n" +
                     (cutOff ? noAnswer(platform_.languages, platform_.commands.umount, *cutOff)
                             : output)});
            return;
        }
    }
    removeDesktopLinkForIdentifier(identifier);
}
