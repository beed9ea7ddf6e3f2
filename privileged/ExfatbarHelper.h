#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/InstalledTools.h"
#include "privileged/Caller.h"
#include "privileged/RunFolder.h"
#include "privileged/SafePath.h"
#include "privileged/SystemRoots.h"
#include "privileged/SystemScope.h"

// The privileged steps of mounting and ejecting, done as root for one caller, trusting nothing the
// caller controls: the partition is checked by its device number, every path in the caller's home
// is walked one component at a time without following a link, the FUSE driver runs at its fixed
// place with a clean environment and nothing of the helper's open, outside the caller's session,
// and the volume is mounted at a folder of root's first, checked there, and then moved onto the
// caller's checked folder through its descriptor. Every helper at work on a device holds the lock
// of the bytes beneath it (MediumLock), so that no two ever mount one volume; every wait has a
// deadline. Each verb returns 0 on success; otherwise 1 (or kNeedsAdministrator), with `message`
// saying why in one line.
class ExfatbarHelper {
  public:
    // Where the helper finds what it works with: the machine's own places by default, fixture
    // trees in tests.
    struct Places {
        SystemRoots roots;
        std::string driver = kInstalledMountExfat;
        RunFolder runFolder;
        SystemScope::Places scope;
    };

    // The deadlines of the helper's own waits: another helper at work on the same bytes, the
    // install script. The driver's mount has VolumeDriver::kDeadline, an unmount kUnmountDeadline.
    static constexpr std::chrono::seconds kLockPatience{5};
    static constexpr std::chrono::seconds kInstallDeadline{120};

    // The exit status of a verb refused because only its administrator's form (mount-system,
    // detach-system) may do it; 1 is that of any other refusal or failure.
    static constexpr int kNeedsAdministrator = 4;

    explicit ExfatbarHelper(Caller caller);
    ExfatbarHelper(Caller caller, Places places);

    // Mounts the exFAT volume of `device` ("/dev/NAME") at `mountPoint`, which must be the
    // caller's HOME/exfat-volumes/NAME: an empty folder of the caller's, not a link, not a mount
    // point. The volume is the caller's alone (uid, gid, umask 077) and nosuid, nodev. Without
    // `anyDevice`, only a removable or USB partition, or a loop device of the caller's own.
    int mount(const std::string& device, const std::string& mountPoint, bool anyDevice,
              std::string* message);
    // Unmounts the volume this helper mounted at `mountPoint` (HOME/exfat-volumes/NAME). With
    // `force`, a volume whose device has gone is forced and then detached.
    int unmount(const std::string& mountPoint, bool force, std::string* message);
    // Unmounts every mount of the exFAT partition `device` ("/dev/NAME"). Without `anyMount`,
    // only when every one of them is the caller's: under /media/NAME, /run/media/NAME or the
    // caller's exfat-volumes. `message` tells what was unmounted, one line each.
    int detach(const std::string& device, bool anyMount, std::string* message);

    // Installs the exFAT tools of `toolsFolder` into /usr/local/sbin with the one install script
    // (common/InstallScript.h), run by /bin/sh with a clean environment, and runs nothing else.
    // Refused when the folder or a tool in it could have been put there, or changed, by anyone but
    // root: root would install what they put there.
    int installTools(const std::string& toolsFolder, std::string* message);

    // Whether a signal asked the helper to stop (TERM, INT, HUP, QUIT: the caller has gone, or
    // the session ends). The helper blocks them and asks at its steps, so that it undoes what it
    // began and leaves nothing behind that no verb could reach; the verbs then end with 1.
    static bool stopRequested();

  private:
    std::string volumesFolder() const { return caller_.home + "/exfat-volumes"; }
    // The caller's exfat-volumes, reached from the root one component at a time without following
    // a link, the folders above it root's or the caller's, and itself the caller's. Invalid, with
    // `why` naming the path at fault, otherwise.
    FileDescriptor openVolumesFolder(std::string* why) const;

    Caller caller_;
    Places places_;
};
