#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "privileged/RemovableDisk.h"
#include "standins/RemovableGuess.h"
#include "tests/SysfsTree.h"

namespace {

// Disks as real machines show them in sysfs, each with one partition, decided by the one rule the
// helper and the stand-in both call: the stand-in's guess for a user who owns no image agrees on
// every one of them.
TEST(RemovableDisk, AsTheDesktopsDiskServiceDecides) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const SysfsTree sys(scratch.path().toStdString());
    const std::string pci = "pci0000:00/0000:00:1c.0/0000:02:00.0";
    struct Case {
        const char* what;
        std::string partition;
        std::string majorMinor;
        bool removable;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* what, const std::string& partition,
                         const std::string& majorMinor, bool removable) {
        cases.push_back({what, partition, majorMinor, removable});
    };

    // An SD card in a laptop's own reader (Realtek's on PCI): removable is 0, no USB anywhere.
    sys.device("pci0000:00/0000:00:1c.0", "bus/pci");
    sys.device(pci, "bus/pci");
    sys.device(pci + "/rtsx_pci_sdmmc.0", "bus/platform");
    sys.device(pci + "/rtsx_pci_sdmmc.0/mmc_host/mmc0", "class/mmc_host");
    sys.device(pci + "/rtsx_pci_sdmmc.0/mmc_host/mmc0/mmc0:aaaa", "bus/mmc",
               "MMC_TYPE=SD\nMMC_NAME=SN64G\n");
    sys.file("sys/devices/" + pci + "/rtsx_pci_sdmmc.0/mmc_host/mmc0/mmc0:aaaa/type", "SD\n");
    add("SD card in a PCI reader", "mmcblk0p1",
        sys.disk(pci + "/rtsx_pci_sdmmc.0/mmc_host/mmc0/mmc0:aaaa", "mmcblk0", "179:0", "0"), true);
    // The same reader's card of an older kind that says no type.
    sys.device(pci + "/rtsx_pci_sdmmc.0/mmc_host/mmc0/mmc0:bbbb", "bus/mmc");
    add("card whose mmc parent has no type", "mmcblk2p1",
        sys.disk(pci + "/rtsx_pci_sdmmc.0/mmc_host/mmc0/mmc0:bbbb", "mmcblk2", "179:16", "0"),
        true);
    // Soldered eMMC behind sdhci-pci: often the system disk.
    const std::string emmc = "pci0000:00/0000:00:1a.0/mmc_host/mmc1/mmc1:0001";
    sys.device("pci0000:00/0000:00:1a.0", "bus/pci");
    sys.device("pci0000:00/0000:00:1a.0/mmc_host/mmc1", "class/mmc_host");
    sys.device(emmc, "bus/mmc", "MMC_TYPE=MMC\n");
    sys.file("sys/devices/" + emmc + "/type", "MMC\n");
    add("eMMC", "mmcblk1p1", sys.disk(emmc, "mmcblk1", "179:8", "0"), false);

    // USB: a stick that says it is removable, an SSD on uas that says it is not.
    const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0";
    sys.device("pci0000:00/0000:00:14.0", "bus/pci");
    sys.device("pci0000:00/0000:00:14.0/usb2", "bus/usb", "DEVTYPE=usb_device\n");
    sys.device("pci0000:00/0000:00:14.0/usb2/2-1", "bus/usb", "DEVTYPE=usb_device\n");
    sys.device(usb, "bus/usb", "DEVTYPE=usb_interface\nDRIVER=usb-storage\n");
    sys.device(usb + "/host6", "bus/scsi", "DEVTYPE=scsi_host\n");
    sys.device(usb + "/host6/target6:0:0", "bus/scsi", "DEVTYPE=scsi_target\n");
    sys.device(usb + "/host6/target6:0:0/6:0:0:0", "bus/scsi", "DEVTYPE=scsi_device\n");
    add("USB stick", "sdb1", sys.disk(usb + "/host6/target6:0:0/6:0:0:0", "sdb", "8:16", "1"),
        true);
    const std::string uas = "pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0";
    sys.device("pci0000:00/0000:00:14.0/usb2/2-2", "bus/usb", "DEVTYPE=usb_device\n");
    sys.device(uas, "bus/usb", "DEVTYPE=usb_interface\nDRIVER=uas\n");
    sys.device(uas + "/host7/target7:0:0/7:0:0:0", "bus/scsi", "DEVTYPE=scsi_device\n");
    add("USB SSD on uas, removable 0", "sdc1",
        sys.disk(uas + "/host7/target7:0:0/7:0:0:0", "sdc", "8:32", "0"), true);
    // A FireWire disk.
    const std::string firewire = "pci0000:00/0000:00:1e.0/0000:05:00.0/fw1/fw1.0";
    sys.device("pci0000:00/0000:00:1e.0/0000:05:00.0", "bus/pci");
    sys.device("pci0000:00/0000:00:1e.0/0000:05:00.0/fw1", "bus/firewire");
    sys.device(firewire, "bus/firewire");
    sys.device(firewire + "/host8/target8:0:0/8:0:0:0", "bus/scsi", "DEVTYPE=scsi_device\n");
    add("FireWire disk", "sdd1",
        sys.disk(firewire + "/host8/target8:0:0/8:0:0:0", "sdd", "8:48", "0"), true);
    // Internal disks: NVMe, SATA.
    sys.device("pci0000:00/0000:00:1d.0/0000:3d:00.0", "bus/pci");
    sys.device("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "class/nvme");
    add("NVMe", "nvme0n1p1",
        sys.disk("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "nvme0n1", "259:0", "0"),
        false);
    const std::string sata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    sys.device("pci0000:00/0000:00:17.0", "bus/pci");
    sys.device("pci0000:00/0000:00:17.0/ata1", "class/ata_port");
    sys.device(sata, "bus/scsi", "DEVTYPE=scsi_device\n");
    add("SATA", "sda1", sys.disk(sata, "sda", "8:0", "0"), false);
    // A Memory Stick in the same Realtek reader.
    sys.device(pci + "/rtsx_pci_ms.0", "bus/platform");
    sys.device(pci + "/rtsx_pci_ms.0/memstick0/memstick0:0000", "bus/memstick");
    add("Memory Stick", "mspblk0p1",
        sys.disk(pci + "/rtsx_pci_ms.0/memstick0/memstick0:0000", "mspblk0", "245:0", "0"), true);
    // The administrator's marks: a USB disk that is the system's, a SATA disk that is the users'.
    const std::string marked = "pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0";
    sys.device("pci0000:00/0000:00:14.0/usb2/2-3", "bus/usb", "DEVTYPE=usb_device\n");
    sys.device(marked, "bus/usb", "DEVTYPE=usb_interface\n");
    sys.device(marked + "/host9/target9:0:0/9:0:0:0", "bus/scsi");
    const std::string markedUsb =
        sys.disk(marked + "/host9/target9:0:0/9:0:0:0", "sde", "8:64", "1");
    sys.udev("8:64", "E:ID_BUS=usb\nE:UDISKS_SYSTEM=1\n");
    add("USB disk marked UDISKS_SYSTEM=1", "sde1", markedUsb, false);
    const std::string sataB = "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0";
    sys.device(sataB, "bus/scsi");
    const std::string markedSata = sys.disk(sataB, "sdf", "8:80", "0");
    sys.udev(markedSata, "E:ID_BUS=ata\nE:UDISKS_SYSTEM=0\n");
    add("SATA partition marked UDISKS_SYSTEM=0", "sdf1", markedSata, true);

    // "usb" in the names on the way, but no parent on the USB bus.
    const std::string lookalike = "platform/usb-lookalike.0/usb9/host10/target10:0:0/10:0:0:0";
    sys.device("platform/usb-lookalike.0", "bus/platform");
    sys.device(lookalike, "bus/scsi");
    add("\"usb\" in a path, no USB parent", "sdg1", sys.disk(lookalike, "sdg", "8:96", "0"), false);

    // Bad input, never removable for it: a subsystem link that leads out of sysfs to a "usb"
    // folder, a tree without any subsystem link, a record that cannot be read (a folder in its
    // place), a loop in the tree, a loop device marked UDISKS_SYSTEM=0.
    std::filesystem::create_directories(sys.root() + "/elsewhere/bus/usb");
    std::filesystem::create_directories(sys.root() +
                                        "/sys/devices/pci0000:00/0000:00:15.0/strange");
    std::filesystem::create_directory_symlink(
        sys.root() + "/elsewhere/bus/usb",
        sys.root() + "/sys/devices/pci0000:00/0000:00:15.0/strange/subsystem");
    add("a subsystem link out of sysfs", "sdh1",
        sys.disk("pci0000:00/0000:00:15.0/strange", "sdh", "8:112", "0"), false);
    add("no subsystem link at all", "sdi1",
        sys.disk("pci0000:00/0000:00:16.0/nothing", "sdi", "8:128", "0"), false);
    const std::string unreadable =
        sys.disk(usb + "/host6/target6:0:0/6:0:1:0", "sdj", "8:144", "0");
    std::filesystem::create_directories(sys.root() + "/run/udev/data/b" + unreadable);
    add("an unreadable udev record (on USB)", "sdj1", unreadable, true);
    sys.link(sys.root() + "/sys/dev/block/8:161", "sys/dev/block/8:161");
    add("a link loop in sysfs", "sdk1", "8:161", false);
    add("a device sysfs does not know", "sdz1", "8:250", false);
    const std::string loop = sys.disk("", "loop3", "7:3", "0");
    sys.udev(loop, "E:UDISKS_SYSTEM=0\n");
    add("a loop device marked UDISKS_SYSTEM=0", "loop3p1", loop, false);

    SystemRoots roots;
    roots.sys = sys.root();
    roots.udev = sys.root();
    const uid_t nobodysImages = ::getuid() + 1;
    for (const Case& c : cases) {
        EXPECT_EQ(isRemovableDisk(roots, c.majorMinor), c.removable) << c.what;
        EXPECT_EQ(looksRemovableFor(c.partition, nobodysImages, sys.root()), c.removable)
            << c.what << ": the stand-in's guess";
    }
}

}  // namespace
