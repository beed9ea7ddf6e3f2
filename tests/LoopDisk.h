#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

// Runs `command` with /bin/sh; returns its exit status and, when asked, its standard output.
int runShell(const std::string& command, std::string* output = nullptr);

// Why tests that attach loop devices cannot run here, or the empty text when they can.
std::string loopDeviceSkipReason();

// A disk image partitioned by an sfdisk script and attached as a loop device with its partitions;
// detached and deleted again on destruction.
class LoopDisk {
  public:
    // Nothing (and `whyNot` filled) when the image cannot be made or attached.
    static std::unique_ptr<LoopDisk> attach(const std::string& sfdiskScript, int sizeMiB,
                                            std::string* whyNot);
    // The stick most tests need: a DOS disk of `sizeMiB` with one partition over all of it, of
    // type 7 (NTFS/exFAT), formatted exFAT with the label `label` (none when empty).
    static std::unique_ptr<LoopDisk> attachExfatStick(std::string* whyNot,
                                                      const std::string& label = std::string(),
                                                      int sizeMiB = 64);
    // A loop device over the partitioned image `image`, which stays where it is (it is not
    // deleted on destruction). With `directIo`, every read of the device reaches the image's file
    // system: none is answered from the page cache.
    static std::unique_ptr<LoopDisk> attachImage(const std::string& image, std::string* whyNot,
                                                 bool directIo = false);
    // A loop device over `image`, which holds no partition table (a file system on the whole
    // disk, or nothing); deleted on destruction.
    static std::unique_ptr<LoopDisk> attachWhole(const std::string& image, std::string* whyNot);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // "loop3"
    const std::string& name() const { return name_; }
    // "loop3p1"
    std::string partitionName(int number) const { return name_ + "p" + std::to_string(number); }
    // "/dev/loop3p1"
    std::string partitionDevice(int number) const { return "/dev/" + partitionName(number); }
    // Takes the partitions and the device away now, as when a disk is pulled out. Whatever is
    // mounted from them must have been unmounted first (a mount that is still there is waited
    // for a while).
    void detach();

  private:
    // Takes every partition of the disk away, attached or not.
    void dropPartitions();
    LoopDisk(std::string image, std::string name, bool ownsImage)
        : image_(std::move(image)), name_(std::move(name)), ownsImage_(ownsImage) {}
    std::string image_;
    std::string name_;
    bool ownsImage_;
    bool attached_ = true;
};

// Moves this test process into a mount namespace of its own whose mounts do not propagate back,
// so that nothing a test mounts can reach the machine's own mount table. Returns the empty text
// on success (also when already done), or why it cannot be done.
std::string enterPrivateMountNamespace();

// Whether the FUSE exFAT driver can be used here; the empty text when it can, or why not.
std::string fuseExfatSkipReason();

// Whether `mountPoint` is in this process's mount table.
bool isMountedAt(const std::string& mountPoint);

// Lets every user of this test's mount namespace open /dev/fuse (an ordinary user mounts FUSE file
// systems through it): a node of our own with open permissions is bound over it, and goes with
// the namespace. Needs the private namespace; the empty text on success, or why not.
std::string openFuseToEveryone(const std::string& scratchFolder);

// The processes whose command line holds `text` as one of its arguments.
std::vector<pid_t> processesWithArgument(const std::string& text);
