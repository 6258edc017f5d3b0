/*
 * Keeps one feeder per key with an open file description lock on a .lock file, and publishes what
 * the holder does in a .json file beside it. ClaimDevice takes the lock first and then writes the
 * first description through Tell; the claim's destructor undoes both. Readers go the other way:
 * RunningFeeders walks the descriptions and keeps those whose lock is held, and FeederOfDevice
 * searches that list. The lock, not the description, decides who is running.
 */
#include "record/feeder_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "link/port_table.h"
#include "operations/atomic_file.h"
#include "record/state_files.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPrefix = "feeder-";

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A file name for a key: letters, digits, '.', '_' and '-' as they are, every other byte as %XX.
std::string Escaped(const std::string& key) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '.' || c == '_' || c == '-') {
            name += c;
        } else {
            // '/' is 0x2F, so the high half gives '2' and the low half 'F': "/dev/ttyACM0" becomes
            // "%2Fdev%2FttyACM0". '%' is escaped too, so two keys cannot end up with one name.
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 15];
        }
    }
    return name;
}

std::string BasePath(const std::string& key) {
    return StateDirectory() + "/" + kPrefix + Escaped(key);
}

// Start and length stay zero, and a zero length reaches to the end of the file however long it is.
// The pid must also be zero for the F_OFD commands.
flock WholeFile(short type) {
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Whether a feeder holds the lock file at `path` now; the lock is only looked at, never taken.
bool Held(const std::string& path) {
    const int fd = OpenStateFile(path, O_RDONLY);
    if (fd < 0) return false;
    flock lock = WholeFile(F_WRLCK);
    // The query sets the type to F_UNLCK when nothing stands in the way of a write lock; a write
    // lock is asked about because it conflicts with read and write locks alike. A query that fails
    // counts as not held.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

std::string InfoText(const FeederInfo& info) {
    // Bytes that are not valid UTF-8, as a file path may hold, are replaced; the default handler
    // would throw here.
    return Json{{"pid", info.pid},
                {"file", info.file},
                {"key", info.key},
                {"port", info.port},
                {"port_path", info.portPath},
                {"period_ms", info.periodMs},
                {"doing", DoingName(info.doing)},
                {"why", info.why},
                {"since", info.since},
                {"until", info.until}}
               .dump(1, ' ', false, Json::error_handler_t::replace) +
           "\n";
}

// A missing member or one of the wrong type gives nothing, never a half-filled description. An
// unknown word for the state is no failure, since DoingOf has a fallback.
std::optional<FeederInfo> ReadInfo(const std::string& path) {
    std::string text;
    std::string ignored;
    if (ReadStateFile(path, text, ignored) != FileRead::Read) return std::nullopt;
    try {
        const Json j = Json::parse(text);
        FeederInfo info;
        info.pid = j.at("pid").get<int>();
        info.file = j.at("file").get<std::string>();
        info.key = j.at("key").get<std::string>();
        info.port = j.at("port").get<std::string>();
        info.portPath = j.at("port_path").get<std::string>();
        info.periodMs = j.at("period_ms").get<long long>();
        info.doing = DoingOf(j.at("doing").get<std::string>());
        info.why = j.at("why").get<std::string>();
        info.since = j.at("since").get<StateTime>();
        info.until = j.at("until").get<StateTime>();
        return info;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string FeederKey(const std::optional<PinnedDevice>& pinned) {
    if (pinned && !pinned->path.empty()) return Resolved(pinned->path);
    if (pinned && pinned->number > 0) return Resolved(ComPortPath(pinned->number));
    // The scan: the same one for every feeder that scans the same port table.
    std::string table = ComPortPath(50);
    table = table.substr(0, table.rfind('/'));
    return "scan of " + Resolved(table);
}

FeederClaim::~FeederClaim() {
    // The description goes first: a reader never finds it without the claim held.
    ::unlink(infoPath_.c_str());
    ::close(fd_);
}

bool FeederClaim::Tell(const FeederInfo& info, std::string& error) {
    // Before the first write told_ is empty and equals no description, so the first call writes.
    if (told_ == info) return true;
    // A description of a running feeder, gone with it: a slow disk must not hold its loop.
    if (!WriteFileAtomically(infoPath_, InfoText(info), error, FileFlush::Cached)) return false;
    // Set only after the write succeeded, so that a failed one is tried again at the next call.
    told_ = info;
    return true;
}

std::unique_ptr<FeederClaim> ClaimDevice(const FeederInfo& info, std::optional<FeederInfo>& holder,
                                         std::string& error) {
    if (!MakeStateDirectory(error)) return nullptr;
    const std::string base = BasePath(info.key);
    const int fd = OpenStateFile(base + ".lock", O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        error = "cannot open " + base + ".lock: " + std::strerror(errno);
        return nullptr;
    }
    flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Kept before close, which may change errno.
        const int why = errno;
        ::close(fd);
        if (why == EAGAIN || why == EACCES) {
            // The feeder that holds it may have just taken it and not written its description yet.
            for (int tries = 0; tries < 20 && !holder; ++tries) {
                // Up to 20 reads 50 ms apart, so about one second at most.
                holder = ReadInfo(base + ".json");
                if (!holder) ::usleep(50000);
            }
            error = "another feeder holds " + base + ".lock";
        } else {
            error = "cannot lock " + base + ".lock: " + std::strerror(why);
        }
        return nullptr;
    }
    // From here the claim owns the descriptor: should Tell fail, its destructor removes the
    // description and closes the lock.
    std::unique_ptr<FeederClaim> claim(new FeederClaim(fd, base + ".json"));
    if (!claim->Tell(info, error)) return nullptr;
    return claim;
}

std::vector<FeederInfo> RunningFeeders() {
    std::vector<FeederInfo> feeders;
    const std::string dir = StateDirectory();
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return feeders;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(kPrefix) || !name.ends_with(".json")) continue;
        const std::string base = dir + "/" + name.substr(0, name.size() - 5);
        // A feeder that was killed leaves its description behind, so the lock is asked before the
        // text is believed.
        if (!Held(base + ".lock")) continue;
        if (std::optional<FeederInfo> info = ReadInfo(base + ".json"))
            feeders.push_back(std::move(*info));
    }
    ::closedir(listing);
    return feeders;
}

std::optional<FeederInfo> FeederOfDevice(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const std::string device = Resolved(path);
    for (FeederInfo& feeder : RunningFeeders()) {
        // A scanning feeder's key is no device path, so it is found by the port it last fed; a
        // pinned one is found by its key even before its first heartbeat.
        if (feeder.portPath == device || feeder.key == device) return std::move(feeder);
    }
    return std::nullopt;
}
