// SPDX-License-Identifier: GPL-3.0-or-later
#include "stand_in.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "register_map.h"

namespace boardsim::registers {
namespace {

constexpr const char* DEVICE_TREE = StandIn::DEVICE_TREE_LINK.data();
constexpr const char* FIRMWARE_DEVICE_TREE = StandIn::DEVICE_TREE_PATH.data();

constexpr int STAND_IN_SEALS = F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

std::string reason(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::string& what, int error = errno)
{
    throw SetUpFault(what + ": " + reason(error));
}

void write_text(const char* path, const std::string& text)
{
    posix::UniqueFd fd(open(path, O_WRONLY | O_CLOEXEC));
    if (!fd || write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        fail(std::string("cannot write ") + path);
}

// As root, a mount namespace is enough; an ordinary user becomes root of a
// user namespace of its own first (its uid and gid mapped to 0), which is also
// what makes the library take the memory device rather than /dev/gpiomem.
void enter_namespaces()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            fail("cannot make a private mount namespace");
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            fail("cannot make private user and mount namespaces");
        write_text("/proc/self/setgroups", "deny");
        write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("cannot make the mounts private");
}

bool make_file(const std::string& path)
{
    return static_cast<bool>(
        posix::UniqueFd(open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600)));
}

void bind(const std::string& source, const std::string& target, bool directory)
{
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | (directory ? MS_REC : 0), nullptr) != 0)
        fail("cannot bind " + target);
}

// The stand-in is a memory file sealed at size 0: the kernel itself refuses
// to grow it, whatever the call, its entry or the path or descriptor it comes
// by, while the library's shared writable mapping of it is still allowed. A
// sealed file has no name to bind, so the device's path is a link to it,
// through the board's own descriptor.
posix::UniqueFd make_stand_in(const char* path, mode_t mode)
{
    posix::UniqueFd stand_in(memfd_create(path, MFD_ALLOW_SEALING | MFD_CLOEXEC));
    // An ordinary user may open /dev/gpiomem on a Pi (as one of its group).
    if (!stand_in || fchmod(stand_in.get(), mode) != 0 ||
        fcntl(stand_in.get(), F_ADD_SEALS, STAND_IN_SEALS) != 0)
        fail(std::string("cannot make the stand-in ") + path);
    const std::string through = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(stand_in.get());
    if (symlink(through.c_str(), path) != 0)
        fail(std::string("cannot make the stand-in ") + path);
    return stand_in;
}

// A fresh /dev holding everything the machine's does, bound from it, except
// the memory devices; the stand-in, if wanted, takes the place of one. Returns
// the stand-in, open.
posix::UniqueFd replace_dev(Device device, const char* path)
{
    posix::UniqueFd old_dev(open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!old_dev)
        fail("cannot open /dev");
    if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0)
        fail("cannot mount a tmpfs on /dev");
    const std::string old_path = "/proc/self/fd/" + std::to_string(old_dev.get());
    DIR* dir = opendir(old_path.c_str());
    if (!dir)
        fail("cannot read /dev");
    for (const dirent* entry; (entry = readdir(dir));) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "mem" || name == "gpiomem")
            continue;
        const std::string target = "/dev/" + name, source = old_path + "/" + name;
        struct stat st {};
        if (fstatat(old_dev.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            fail("cannot stat /dev/" + name);
        if (S_ISLNK(st.st_mode)) {
            std::error_code error;
            const auto link = std::filesystem::read_symlink(source, error);
            if (error || symlink(link.c_str(), target.c_str()) != 0)
                fail("cannot copy the link /dev/" + name, error ? error.value() : errno);
            continue;
        }
        const bool directory = S_ISDIR(st.st_mode);
        if (directory ? mkdir(target.c_str(), 0755) != 0 : !make_file(target))
            fail("cannot make " + target);
        bind(source, target, directory);
    }
    closedir(dir);
    if (device == Device::None)
        return {};
    return make_stand_in(path, device == Device::GpioMem ? 0666 : 0600);
}

// Uid and gid 1000 of a user namespace of the board's own, as a Pi's default
// user, whom the library gives /dev/gpiomem; without capabilities, as the
// program will be, so that it may reach the stand-in through the board's
// descriptor.
void become_ordinary_user()
{
    if (unshare(CLONE_NEWUSER) != 0)
        fail("cannot make a user namespace for an ordinary user");
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/uid_map", "1000 0 1");
    write_text("/proc/self/gid_map", "1000 0 1");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
    if (syscall(SYS_capset, &header, none.data()) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0)
        fail("cannot become an ordinary user");
}

// A file of the board's, written in the fresh /dev under a name the program
// never opens, for a mount to show it where the program looks; removed once
// shown.
std::string board_file(const board::IdentityFile& file)
{
    std::string name = file.path;
    std::replace(name.begin(), name.end(), '/', '-');
    name = "/dev/.board" + (name.front() == '-' ? "" : std::string("-")) + name;
    posix::UniqueFd fd(open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0444));
    if (!fd ||
        write(fd.get(), file.bytes.data(), file.bytes.size()) != static_cast<ssize_t>(file.bytes.size()))
        fail("cannot write the board's " + file.path);
    return name;
}

void make_read_only(const std::string& target)
{
    if (mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        fail("cannot make " + target + " read-only");
}

bool machine_has_device_tree()
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(DEVICE_TREE, error));
}

// Where the device tree is (an ARM machine's own, or a dangling link to
// where one would be), the board's own takes its place: a tmpfs over it (or
// over the nearest directory there is above it) holding the board's files
// alone. Where there is no /proc/device-tree at all (a PC), none can be made
// in /proc: the board's goes where a Pi's kernel keeps it, under a tmpfs
// over /sys/firmware, and the tracer turns the program's opens of
// /proc/device-tree there.
void serve_device_tree(const std::vector<board::IdentityFile>& files)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path tree = FIRMWARE_DEVICE_TREE;
    if (machine_has_device_tree()) {
        tree = fs::exists(DEVICE_TREE, error) ? fs::canonical(DEVICE_TREE, error)
                                              : fs::read_symlink(DEVICE_TREE, error);
        if (error || tree.is_relative())
            throw SetUpFault(std::string("cannot follow ") + DEVICE_TREE);
    }
    fs::path top = tree;
    while (!fs::exists(top, error))
        top = top.parent_path();
    if (top == "/" || top == "/sys" || top == "/proc")
        throw SetUpFault("cannot serve the board's device tree: no place for it under " + top.string());
    if (mount("tmpfs", top.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        fail("cannot mount the board's device tree on " + top.string());
    for (const board::IdentityFile& file : files) {
        if (!file.in_device_tree)
            continue;
        const fs::path path = tree / file.path;
        fs::create_directories(path.parent_path(), error);
        if (error)
            fail("cannot make the board's device tree", error.value());
        const std::string written = board_file(file);
        fs::copy_file(written, path, error);
        unlink(written.c_str());
        if (error)
            fail("cannot make the board's " + file.path, error.value());
    }
    make_read_only(top);
}

// The files by which the libraries know the board, as the program will read
// them: /proc/cpuinfo bound over the machine's (nothing else can stand in
// /proc), the device tree where there is one.
void serve_identity(const board::Soc& soc)
{
    const std::vector<board::IdentityFile> files = board::identity_files(soc);
    for (const board::IdentityFile& file : files)
        if (!file.in_device_tree) {
            const std::string written = board_file(file);
            bind(written, file.path, false);
            unlink(written.c_str());
            make_read_only(file.path);
        }
    serve_device_tree(files);
}

// Checked as the program will see them, before it starts.
void check_identity(const board::Soc& soc, const char* device_tree)
{
    for (const board::IdentityFile& file : board::identity_files(soc)) {
        const std::string path = file.in_device_tree ? std::string(device_tree) + "/" + file.path : file.path;
        posix::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            throw SetUpFault("the board's " + path + " is not there");
        std::string read_back(file.bytes.size() + 1, '\0');
        ssize_t got = 0;
        for (ssize_t n; got < static_cast<ssize_t>(read_back.size()) &&
                        (n = read(fd.get(), read_back.data() + got, read_back.size() - got)) > 0;)
            got += n;
        read_back.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (read_back != file.bytes)
            throw SetUpFault(path + " is not the board's");
    }
}

}  // namespace

StandIn::StandIn(Device kind, const board::Soc& soc, posix::UniqueFd fd)
    : kind_(kind), soc_(soc), fd_(std::move(fd))
{
    if (fd_ && fstat(fd_.get(), &identity_) != 0)
        fail("cannot stat the stand-in");
}

StandIn StandIn::make(Device device, const board::Soc& soc)
{
    enter_namespaces();
    const char* path = device == Device::GpioMem ? "/dev/gpiomem" : "/dev/mem";
    StandIn stand_in(device, soc, replace_dev(device, path));
    stand_in.device_tree_opened_by_tracer_ = !machine_has_device_tree();
    serve_identity(soc);
    for (const char* other : {"/dev/mem", "/dev/gpiomem"}) {
        struct stat st {};
        if ((device == Device::None || std::strcmp(other, path) != 0) &&
            (stat(other, &st) == 0 || errno != ENOENT))
            throw SetUpFault(std::string(other) + " is there, where the board has none");
    }
    struct stat mem {};
    if (device != Device::None && stat(path, &mem) != 0)
        fail(std::string("cannot stat ") + path);
    if (device != Device::None && (!S_ISREG(mem.st_mode) || mem.st_size != 0 || !stand_in.is(mem) ||
                                   fcntl(stand_in.fd_.get(), F_GET_SEALS) != STAND_IN_SEALS))
        throw SetUpFault(std::string(path) + " is not the empty stand-in");
    check_identity(soc, stand_in.device_tree_opened_by_tracer_ ? FIRMWARE_DEVICE_TREE : DEVICE_TREE);
    if (device == Device::GpioMem)
        become_ordinary_user();
    return stand_in;
}

// The Pi's /dev/gpiomem driver maps its one page, the GPIO block, at the
// start of every mapping, whatever offset the program asks for.
uint64_t StandIn::physical(uint64_t mapping_offset, uint64_t into_mapping) const
{
    return kind_ == Device::GpioMem ? window_start() + into_mapping : mapping_offset + into_mapping;
}

uint64_t StandIn::window_start() const
{
    return soc_.peripheral_base + (kind_ == Device::GpioMem ? GPIO_BLOCK : 0);
}

uint64_t StandIn::window_bytes() const
{
    return kind_ == Device::GpioMem ? BLOCK_BYTES : soc_.peripheral_bytes;
}

bool StandIn::grown() const
{
    struct stat now {};
    return fd_ && (fstat(fd_.get(), &now) != 0 || now.st_size != 0 || now.st_blocks != 0);
}

}  // namespace boardsim::registers
