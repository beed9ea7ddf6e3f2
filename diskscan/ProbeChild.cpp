#include "diskscan/ProbeChild.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The child tells the parent, for each disk by its index, when its reading starts ('S') and what
// was read ('R'). Numbers are 32-bit in the machine's order, texts a length and their bytes.
constexpr char kStarted = 'S';
constexpr char kRead = 'R';

void putNumber(std::string& out, std::uint32_t number) {
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void putText(std::string& out, const std::string& text) {
    putNumber(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

std::string startedRecord(std::uint32_t index) {
    std::string out(1, kStarted);
    putNumber(out, index);
    return out;
}

std::string readRecord(std::uint32_t index, const DiskFacts& facts) {
    std::string out(1, kRead);
    putNumber(out, index);
    putText(out, facts.scheme);
    putText(out, facts.fileSystem);
    putText(out, facts.label);
    putNumber(out, static_cast<std::uint32_t>(facts.partitions.size()));
    for (const DiskFacts::Partition& partition : facts.partitions) {
        putText(out, partition.scheme);
        putText(out, partition.type);
        putText(out, partition.label);
    }
    return out;
}

// Reads records from the front of a buffer that holds whatever has arrived so far.
class RecordReader {
  public:
    explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}

    bool number(std::uint32_t& value) {
        if (bytes_.size() - position_ < sizeof value) {
            return false;
        }
        std::memcpy(&value, bytes_.data() + position_, sizeof value);
        position_ += sizeof value;
        return true;
    }
    bool text(std::string& value) {
        std::uint32_t length = 0;
        if (!number(length) || bytes_.size() - position_ < length) {
            return false;
        }
        value.assign(bytes_.data() + position_, length);
        position_ += length;
        return true;
    }
    bool kind(char& value) {
        if (position_ >= bytes_.size()) {
            return false;
        }
        value = bytes_[position_++];
        return true;
    }
    size_t position() const { return position_; }

  private:
    std::string_view bytes_;
    size_t position_ = 0;
};

bool writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// Where a disk stands in the child. Its first step (opening it, asking for its fixed areas) is
// taken for every disk before any second step (its label areas and the probing), so that the
// reads of all disks go out together. A second step that comes while the first is still under
// way is left to the worker of the first.
enum DiskStep : int { kFirstPending, kFirstDone, kLeftToFirst, kSecondTaken };

// The child: a pool of workers takes the steps in turn. A worker that has been on one disk for
// longer than the limit is stuck in the kernel; another worker takes its place, so the disks
// behind it are not held up. Ends once every step has been taken and every worker that is not
// stuck has finished.
[[noreturn]] void runChild(int out, const std::vector<DiskToProbe>& disks, ProbeLimits limits) {
    struct Worker {
        std::atomic<Clock::rep> busySince{0};  // 0 while between disks
        std::atomic<bool> finished{false};
        bool replaced = false;
    };
    const size_t count = disks.size();
    std::unique_ptr<std::atomic<int>[]> steps(new std::atomic<int>[count]);
    std::vector<int> nodes(count, -1);
    for (size_t i = 0; i < count; ++i) {
        steps[i] = kFirstPending;
    }
    // The workers open a node per disk. A descriptor table that grows while threads share it
    // makes the kernel wait for every processor to pass a quiescent point, tens of
    // milliseconds each time on a virtual machine: it is grown here, while this process has one
    // thread, to hold them all.
    const int reserve = ::fcntl(out, F_DUPFD_CLOEXEC, static_cast<int>(count) + 16);
    if (reserve >= 0) {
        ::close(reserve);
    }
    std::atomic<size_t> next{0};
    std::mutex writing;
    std::deque<Worker> workers;  // stable addresses; grown by this thread alone
    const auto second = [&](size_t index) {
        const int fd = nodes[index];
        if (fd >= 0) {
            requestLabelAreas(fd, disks[index]);
        }
        // Without a node of the first step (too many open, say), the probing opens its own.
        const DiskFacts facts = probeDisk(disks[index], fd);
        if (fd >= 0) {
            ::close(fd);
        }
        const std::lock_guard<std::mutex> lock(writing);
        writeAll(out, readRecord(static_cast<std::uint32_t>(index), facts));
    };
    const auto work = [&](Worker* worker) {
        for (;;) {
            const size_t ticket = next.fetch_add(1);
            if (ticket >= 2 * count) {
                break;
            }
            const size_t index = ticket % count;
            worker->busySince = Clock::now().time_since_epoch().count();
            if (ticket < count) {
                {
                    const std::lock_guard<std::mutex> lock(writing);
                    writeAll(out, startedRecord(static_cast<std::uint32_t>(index)));
                }
                const int fd = ::open(disks[index].node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    requestFixedAreas(fd, disks[index]);
                }
                nodes[index] = fd;
                int expected = kFirstPending;
                if (!steps[index].compare_exchange_strong(expected, kFirstDone)) {
                    // The second step came by meanwhile and left the disk to this worker.
                    steps[index] = kSecondTaken;
                    second(index);
                }
            } else {
                int expected = kFirstDone;
                if (steps[index].compare_exchange_strong(expected, kSecondTaken)) {
                    second(index);
                } else if (expected == kFirstPending &&
                           !steps[index].compare_exchange_strong(expected, kLeftToFirst)) {
                    // The first step ended just now.
                    expected = kFirstDone;
                    if (steps[index].compare_exchange_strong(expected, kSecondTaken)) {
                        second(index);
                    }
                }
            }
            worker->busySince = 0;
        }
        worker->finished = true;
    };
    const auto startWorker = [&] {
        Worker* worker = &workers.emplace_back();
        std::thread(work, worker).detach();
    };
    for (size_t i = 0; i < std::min<size_t>(std::max(limits.workers, 1u), count); ++i) {
        startWorker();
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Clock::rep now = Clock::now().time_since_epoch().count();
        size_t active = 0;
        const size_t started = workers.size();
        for (size_t i = 0; i < started; ++i) {
            Worker& worker = workers[i];
            if (worker.finished || worker.replaced) {
                continue;
            }
            const Clock::rep since = worker.busySince;
            if (since != 0 && Clock::duration(now - since) > limits.perDisk) {
                worker.replaced = true;
                if (next < 2 * count) {
                    startWorker();
                }
                continue;
            }
            ++active;
        }
        if (active == 0 && next >= 2 * count && workers.size() == started) {
            break;
        }
    }
    // Stuck workers may still hold the process; nobody waits for it.
    ::_exit(0);
}

}  // namespace

std::vector<std::optional<DiskFacts>> probeDisksInChild(const std::vector<DiskToProbe>& disks,
                                                        ProbeLimits limits) {
    std::vector<std::optional<DiskFacts>> results(disks.size());
    if (disks.empty()) {
        return results;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return results;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return results;
    }
    if (child == 0) {
        ::close(ends[0]);
        // The child keeps nothing of its parent's: a reader of the parent's output must see its
        // end when the parent ends, whatever becomes of the child.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd <= 2; ++fd) {
            if (null >= 0) {
                ::dup2(null, fd);
            } else {
                ::close(fd);
            }
        }
        runChild(ends[1], disks, limits);
    }
    ::close(ends[1]);
    const int in = ends[0];

    std::vector<Clock::time_point> started(disks.size());
    size_t answered = 0;
    std::string buffer;
    const Clock::time_point giveUp =
        Clock::now() + limits.perDisk * static_cast<long>(disks.size() + 2);
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Waiting goes on while a disk has not started, or is still within its limit.
        bool waiting = false;
        Clock::time_point wakeUp = giveUp;
        for (size_t i = 0; i < disks.size(); ++i) {
            if (results[i]) {
                continue;
            }
            if (started[i] == Clock::time_point()) {
                waiting = true;
            } else if (now < started[i] + limits.perDisk) {
                waiting = true;
                wakeUp = std::min(wakeUp, started[i] + limits.perDisk);
            }
        }
        if (answered == disks.size() || !waiting || now >= giveUp) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wakeUp - now);
        pollfd entry{in, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 1)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[65536];
        const ssize_t got = ::read(in, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;  // the child has ended
        }
        buffer.append(chunk, static_cast<size_t>(got));
        // Every whole record that has arrived.
        for (;;) {
            RecordReader reader(buffer);
            char kind = 0;
            std::uint32_t index = 0;
            if (!reader.kind(kind) || !reader.number(index) || index >= disks.size()) {
                break;
            }
            if (kind == kStarted) {
                started[index] = Clock::now();
            } else {
                DiskFacts facts;
                std::uint32_t count = 0;
                bool whole = reader.text(facts.scheme) && reader.text(facts.fileSystem) &&
                             reader.text(facts.label) && reader.number(count);
                for (std::uint32_t p = 0; whole && p < count; ++p) {
                    DiskFacts::Partition& partition = facts.partitions.emplace_back();
                    whole = reader.text(partition.scheme) && reader.text(partition.type) &&
                            reader.text(partition.label);
                }
                if (!whole) {
                    break;
                }
                if (!results[index]) {
                    ++answered;
                }
                results[index] = std::move(facts);
            }
            buffer.erase(0, reader.position());
        }
    }
    ::close(in);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, WNOHANG);
    return results;
}
