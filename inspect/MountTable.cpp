#include <algorithm>
#include <charconv>

#include "app/AppDelegate.h"
#include "inspect/Text.h"
#include "platform/FileManager.h"
#include "platform/FileSystemStats.h"
#include "platform/PathComponents.h"

namespace {

// `value` exactly as "%.1f" writes it in any locale: fixed point, one digit after a full stop, no
// digit grouping, and an exact tie rounded to the even digit as the C library rounds it.
QString fixedOneDecimal(double value) {
    // The longest finite double in fixed notation has 309 digits before the point.
    char text[320];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return QString::fromLatin1(text, written.ptr - text);
}

}  // namespace

MountMap AppDelegate::parseMountList(const QString& mountList, const QString& baseDirectory,
                                     QMap<QString, MountLineDetails>* details) {
    struct Mount {
        QString key;
        QString mountPoint;
        QStringView device;
        QStringView typeAndOptions;
    };
    QList<Mount> found;
    forEachLine(mountList, [&](QStringView line) {
        // DEVICE " on " MOUNTPOINT " (" TYPE-AND-OPTIONS: the first " on " ends the device text,
        // the first " (" after it ends the mount point.
        const qsizetype on = line.indexOf(u" on ");
        if (on >= 0) {
            const QStringView device = line.first(on);
            const QStringView remainder = line.sliced(on + 4);
            const qsizetype open = remainder.indexOf(u" (");
            // A plain text prefix test: no "/" appended, no normalisation.
            if (open >= 0 && remainder.first(open).startsWith(baseDirectory)) {
                found.append({device.sliced(device.lastIndexOf(u'/') + 1).toString(),
                              remainder.first(open).toString(), device,
                              remainder.sliced(open + 2)});
            }
        }
    });
    // Sorted first and then put into the map in key order, which keeps building the map linear in
    // the number of lines however many volumes there are. The sort is stable, so of the lines with
    // one key the last is the last of its run, and that one counts.
    std::stable_sort(found.begin(), found.end(),
                     [](const Mount& a, const Mount& b) { return a.key < b.key; });
    MountMap mounts;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (i + 1 < found.size() && found[i + 1].key == found[i].key) {
            continue;
        }
        mounts.insert(mounts.cend(), found[i].key, found[i].mountPoint);
        if (details != nullptr) {
            // "TYPE, OPTION, ...)" or "TYPE)": the type is what comes before the first of them.
            const QStringView rest = found[i].typeAndOptions;
            qsizetype end = rest.size();
            for (const char16_t separator : {u',', u')'}) {
                if (const qsizetype at = rest.indexOf(separator); at >= 0 && at < end) {
                    end = at;
                }
            }
            details->insert(details->cend(), found[i].key,
                            {found[i].device.toString(), rest.first(end).toString()});
        }
    }
    return mounts;
}

MountMap AppDelegate::currentMountsUnderBase() {
    return mountsUnderBase(StaleMounts::CleanedUp);
}

MountMap AppDelegate::mountsUnderBase(StaleMounts stale) {
    QMap<QString, MountLineDetails> details;
    MountMap mounts = parseMountList(
        runTaskAtPath(platform_.commands.mount, {}, TimeLimit::Inspection), mountBaseDir, &details);

    // All stale keys are known before the first is cleaned up, so the map is never changed while
    // it is being gone through. Only a volume exfatbar mounted is ever cleaned up: the exFAT
    // driver's (its file-system type), mounted from the device node "/dev/KEY" exactly at the
    // base's KEY, as every mount of ours is. A tmpfs, a bindfs or sshfs of the user's (whatever
    // device it names itself), a volume mounted through /dev/disk/by-label/... or in a folder
    // beside the base are never unmounted, whatever their key: that would lose the user's data.
    // A device node whose existence test does not answer counts as there.
    QStringList staleKeys;
    for (auto mount = mounts.cbegin(); mount != mounts.cend(); ++mount) {
        const QString node = "/dev/" + mount.key();
        const MountLineDetails line = details.value(mount.key());
        if (line.device == node && line.fileSystemType == platform_.commands.volumeFileSystemType &&
            mount.value() == appendPathComponent(mountBaseDir, mount.key()) &&
            !platform_.files.fileMayExistAtPath(node)) {
            staleKeys.append(mount.key());
        }
    }
    for (const QString& key : staleKeys) {
        const QString mountPoint = mounts.value(key);
        if (stale == StaleMounts::LeftOut) {
            mounts.remove(key);
            continue;
        }
        removeDesktopLinkForIdentifier(key);
        // The forced unmount runs whatever the plain one did; neither outcome is looked at, and
        // the volume leaves the map in any case.
        // Part of the click's inspection: the menu is waiting for them.
        runTaskAtPath(platform_.commands.umount, {mountPoint}, TimeLimit::Inspection);
        runTaskAtPath(platform_.commands.umount, {"-f", mountPoint}, TimeLimit::Inspection);
        mounts.remove(key);
    }
    return mounts;
}

std::optional<QString> AppDelegate::freeSpaceStringForMountPoint(const QString& mountPoint) {
    const std::optional<FileSystemStatistics> figures =
        platform_.stats.statisticsAtPath(mountPoint);
    if (!figures) {
        return std::nullopt;
    }
    // Each figure becomes a double before any arithmetic, so the products cannot overflow.
    const double blockSize = static_cast<double>(figures->blockSize);
    const double totalBlocks = static_cast<double>(figures->totalBlocks);
    const double availableBlocks = static_cast<double>(figures->availableBlocks);
    const double free = availableBlocks * blockSize / 1073741824.0;
    const double total = totalBlocks * blockSize / 1073741824.0;
    return fixedOneDecimal(free) + u'/' + fixedOneDecimal(total) + " GB free";
}
