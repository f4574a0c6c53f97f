// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls' names, for the line that names a call the board refuses:
// each instruction set's own, in the order of their numbers from 0 ("-" where
// a number has no call), as the kernel's unistd headers give them, then the
// calls added since, in the numbers every architecture now shares (from 451).
#include <cstdint>
#include <string>
#include <string_view>

#include "syscall_filter.h"

namespace boardsim::registers {
namespace {

#if defined(__x86_64__)
// Turns a system call number into text for people to read. call_name picks the word list of the
// caller's instruction set, named walks that list to the word at the number's position, and
// call_name adds "()" to it or falls back on "system call " and the number. A call's number is
// written nowhere: it is the count of words in front of it, so a word may go in, move or leave
// only where the numbering says so. Nothing is kept between lookups; each one scans its list from
// the start.
constexpr std::string_view X86_64 =
    "read write open close stat fstat lstat poll lseek mmap mprotect munmap brk rt_sigaction "
    "rt_sigprocmask rt_sigreturn ioctl pread64 pwrite64 readv writev access pipe select sched_yield "
    "mremap msync mincore madvise shmget shmat shmctl dup dup2 pause nanosleep getitimer alarm "
    "setitimer getpid sendfile socket connect accept sendto recvfrom sendmsg recvmsg shutdown bind "
    "listen getsockname getpeername socketpair setsockopt getsockopt clone fork vfork execve exit "
    "wait4 kill uname semget semop semctl shmdt msgget msgsnd msgrcv msgctl fcntl flock fsync "
    "fdatasync truncate ftruncate getdents getcwd chdir fchdir rename mkdir rmdir creat link unlink "
    "symlink readlink chmod fchmod chown fchown lchown umask gettimeofday getrlimit getrusage "
    "sysinfo times ptrace getuid syslog getgid setuid setgid geteuid getegid setpgid getppid getpgrp "
    "setsid setreuid setregid getgroups setgroups setresuid getresuid setresgid getresgid getpgid "
    "setfsuid setfsgid getsid capget capset rt_sigpending rt_sigtimedwait rt_sigqueueinfo "
    "rt_sigsuspend sigaltstack utime mknod uselib personality ustat statfs fstatfs sysfs getpriority "
    "setpriority sched_setparam sched_getparam sched_setscheduler sched_getscheduler "
    "sched_get_priority_max sched_get_priority_min sched_rr_get_interval mlock munlock mlockall "
    "munlockall vhangup modify_ldt pivot_root _sysctl prctl arch_prctl adjtimex setrlimit chroot "
    "sync acct settimeofday mount umount2 swapon swapoff reboot sethostname setdomainname iopl "
    "ioperm create_module init_module delete_module get_kernel_syms query_module quotactl nfsservctl "
    "getpmsg putpmsg afs_syscall tuxcall security gettid readahead setxattr lsetxattr fsetxattr "
    "getxattr lgetxattr fgetxattr listxattr llistxattr flistxattr removexattr lremovexattr "
    "fremovexattr tkill time futex sched_setaffinity sched_getaffinity set_thread_area io_setup "
    "io_destroy io_getevents io_submit io_cancel get_thread_area lookup_dcookie epoll_create "
    "epoll_ctl_old epoll_wait_old remap_file_pages getdents64 set_tid_address restart_syscall "
    "semtimedop fadvise64 timer_create timer_settime timer_gettime timer_getoverrun timer_delete "
    "clock_settime clock_gettime clock_getres clock_nanosleep exit_group epoll_wait epoll_ctl tgkill "
    "utimes vserver mbind set_mempolicy get_mempolicy mq_open mq_unlink mq_timedsend mq_timedreceive "
    "mq_notify mq_getsetattr kexec_load waitid add_key request_key keyctl ioprio_set ioprio_get "
    "inotify_init inotify_add_watch inotify_rm_watch migrate_pages openat mkdirat mknodat fchownat "
    "futimesat newfstatat unlinkat renameat linkat symlinkat readlinkat fchmodat faccessat pselect6 "
    "ppoll unshare set_robust_list get_robust_list splice tee sync_file_range vmsplice move_pages "
    "utimensat epoll_pwait signalfd timerfd_create eventfd fallocate timerfd_settime timerfd_gettime "
    "accept4 signalfd4 eventfd2 epoll_create1 dup3 pipe2 inotify_init1 preadv pwritev "
    "rt_tgsigqueueinfo perf_event_open recvmmsg fanotify_init fanotify_mark prlimit64 "
    "name_to_handle_at open_by_handle_at clock_adjtime syncfs sendmmsg setns getcpu process_vm_readv "
    "process_vm_writev kcmp finit_module sched_setattr sched_getattr renameat2 seccomp getrandom "
    "memfd_create kexec_file_load bpf execveat userfaultfd membarrier mlock2 copy_file_range preadv2 "
    "pwritev2 pkey_mprotect pkey_alloc pkey_free statx io_pgetevents rseq - - - - - - - - - - - - - "
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - pidfd_send_signal io_uring_setup "
    "io_uring_enter io_uring_register open_tree move_mount fsopen fsconfig fsmount fspick pidfd_open "
    "clone3 close_range openat2 pidfd_getfd faccessat2 process_madvise epoll_pwait2 mount_setattr "
    "quotactl_fd landlock_create_ruleset landlock_add_rule landlock_restrict_self memfd_secret "
    "process_mrelease futex_waitv set_mempolicy_home_node cachestat fchmodat2 map_shadow_stack "
    "futex_wake futex_wait futex_requeue statmount listmount lsm_get_self_attr lsm_set_self_attr "
    "lsm_list_modules mseal setxattrat getxattrat listxattrat removexattrat";
#endif
#if defined(__aarch64__)
// The compiler joins the quoted pieces with nothing between them, so the space that ends each
// piece but the last is what parts two words. Were the one after "fremovexattr" lost,
// "fremovexattrgetcwd" would count as one word and every later number would give the next call's
// name: 56 would read "close" instead of "openat". A doubled space does the opposite, since the
// empty word between the two spaces takes up a number too. The numbering is unlike x86-64's: 63 is
// read here and 0 is io_setup.
constexpr std::string_view AARCH64 =
    "io_setup io_destroy io_submit io_cancel io_getevents setxattr lsetxattr fsetxattr getxattr "
    "lgetxattr fgetxattr listxattr llistxattr flistxattr removexattr lremovexattr fremovexattr "
    "getcwd lookup_dcookie eventfd2 epoll_create1 epoll_ctl epoll_pwait dup dup3 fcntl inotify_init1 "
    "inotify_add_watch inotify_rm_watch ioctl ioprio_set ioprio_get flock mknodat mkdirat unlinkat "
    "symlinkat linkat renameat umount2 mount pivot_root nfsservctl statfs fstatfs truncate ftruncate "
    "fallocate faccessat chdir fchdir chroot fchmod fchmodat fchownat fchown openat close vhangup "
    "pipe2 quotactl getdents64 lseek read write readv writev pread64 pwrite64 preadv pwritev "
    "sendfile pselect6 ppoll signalfd4 vmsplice splice tee readlinkat newfstatat fstat sync fsync "
    "fdatasync sync_file_range timerfd_create timerfd_settime timerfd_gettime utimensat acct capget "
    "capset personality exit exit_group waitid set_tid_address unshare futex set_robust_list "
    "get_robust_list nanosleep getitimer setitimer kexec_load init_module delete_module timer_create "
    "timer_gettime timer_getoverrun timer_settime timer_delete clock_settime clock_gettime "
    "clock_getres clock_nanosleep syslog ptrace sched_setparam sched_setscheduler sched_getscheduler "
    "sched_getparam sched_setaffinity sched_getaffinity sched_yield sched_get_priority_max "
    "sched_get_priority_min sched_rr_get_interval restart_syscall kill tkill tgkill sigaltstack "
    "rt_sigsuspend rt_sigaction rt_sigprocmask rt_sigpending rt_sigtimedwait rt_sigqueueinfo "
    "rt_sigreturn setpriority getpriority reboot setregid setgid setreuid setuid setresuid getresuid "
    "setresgid getresgid setfsuid setfsgid times setpgid getpgid getsid setsid getgroups setgroups "
    "uname sethostname setdomainname getrlimit setrlimit getrusage umask prctl getcpu gettimeofday "
    "settimeofday adjtimex getpid getppid getuid geteuid getgid getegid gettid sysinfo mq_open "
    "mq_unlink mq_timedsend mq_timedreceive mq_notify mq_getsetattr msgget msgctl msgrcv msgsnd "
    "semget semctl semtimedop semop shmget shmctl shmat shmdt socket socketpair bind listen accept "
    "connect getsockname getpeername sendto recvfrom setsockopt getsockopt shutdown sendmsg recvmsg "
    "readahead brk munmap mremap add_key request_key keyctl clone execve mmap fadvise64 swapon "
    "swapoff mprotect msync mlock munlock mlockall munlockall mincore madvise remap_file_pages mbind "
    "get_mempolicy set_mempolicy migrate_pages move_pages rt_tgsigqueueinfo perf_event_open accept4 "
    "recvmmsg - - - - - - - - - - - - - - - - wait4 prlimit64 fanotify_init fanotify_mark - - "
    "clock_adjtime syncfs setns sendmmsg process_vm_readv process_vm_writev kcmp finit_module "
    "sched_setattr sched_getattr renameat2 seccomp getrandom memfd_create bpf execveat userfaultfd "
    "membarrier mlock2 copy_file_range preadv2 pwritev2 pkey_mprotect pkey_alloc pkey_free statx "
    "io_pgetevents rseq kexec_file_load - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - clock_gettime64 clock_settime64 "
    "clock_adjtime64 clock_getres_time64 clock_nanosleep_time64 timer_gettime64 timer_settime64 "
    "timerfd_gettime64 timerfd_settime64 utimensat_time64 pselect6_time64 ppoll_time64 - "
    "io_pgetevents_time64 recvmmsg_time64 mq_timedsend_time64 mq_timedreceive_time64 "
    "semtimedop_time64 rt_sigtimedwait_time64 futex_time64 sched_rr_get_interval_time64 "
    "pidfd_send_signal io_uring_setup io_uring_enter io_uring_register open_tree move_mount fsopen "
    "fsconfig fsmount fspick pidfd_open clone3 close_range openat2 pidfd_getfd faccessat2 "
    "process_madvise epoll_pwait2 mount_setattr quotactl_fd landlock_create_ruleset "
    "landlock_add_rule landlock_restrict_self memfd_secret process_mrelease futex_waitv "
    "set_mempolicy_home_node cachestat fchmodat2 map_shadow_stack futex_wake futex_wait "
    "futex_requeue statmount listmount lsm_get_self_attr lsm_set_self_attr lsm_list_modules mseal "
    "setxattrat getxattrat listxattrat removexattrat";
#endif
#if defined(__aarch64__) || defined(__arm__)
// Built for 64-bit ARM as well, where 32-bit programs can run beside 64-bit ones and bring their
// own numbers. Each "-" holds a place: lchown is 16, two of them stand for 17 and 18, and so lseek
// comes out at 19. The one after landlock_restrict_self does the same for 447, where the 64-bit
// lists have memfd_secret, and keeps process_mrelease at 448. ARM's private calls, such as set_tls
// at 0x0f0005, lie far past the last word, so they are reported by number, here "system call
// 983045".
constexpr std::string_view ARM =
    "restart_syscall exit fork read write open close - creat link unlink execve chdir - mknod chmod "
    "lchown - - lseek getpid mount - setuid getuid - ptrace - - pause - - - access nice - sync kill "
    "rename mkdir rmdir dup pipe times - brk setgid getgid - geteuid getegid acct umount2 - ioctl "
    "fcntl - setpgid - - umask chroot ustat dup2 getppid getpgrp setsid sigaction - - setreuid "
    "setregid sigsuspend sigpending sethostname setrlimit - getrusage gettimeofday settimeofday "
    "getgroups setgroups - symlink - readlink uselib swapon reboot - - munmap truncate ftruncate "
    "fchmod fchown getpriority setpriority - statfs fstatfs - - syslog setitimer getitimer stat "
    "lstat fstat - - vhangup - - wait4 swapoff sysinfo - fsync sigreturn clone setdomainname uname - "
    "adjtimex mprotect sigprocmask - init_module delete_module - quotactl getpgid fchdir bdflush "
    "sysfs personality - setfsuid setfsgid _llseek getdents _newselect flock msync readv writev "
    "getsid fdatasync _sysctl mlock munlock mlockall munlockall sched_setparam sched_getparam "
    "sched_setscheduler sched_getscheduler sched_yield sched_get_priority_max sched_get_priority_min "
    "sched_rr_get_interval nanosleep mremap setresuid getresuid - - poll nfsservctl setresgid "
    "getresgid prctl rt_sigreturn rt_sigaction rt_sigprocmask rt_sigpending rt_sigtimedwait "
    "rt_sigqueueinfo rt_sigsuspend pread64 pwrite64 chown getcwd capget capset sigaltstack sendfile "
    "- - vfork ugetrlimit mmap2 truncate64 ftruncate64 stat64 lstat64 fstat64 lchown32 getuid32 "
    "getgid32 geteuid32 getegid32 setreuid32 setregid32 getgroups32 setgroups32 fchown32 setresuid32 "
    "getresuid32 setresgid32 getresgid32 chown32 setuid32 setgid32 setfsuid32 setfsgid32 getdents64 "
    "pivot_root mincore madvise fcntl64 - - gettid readahead setxattr lsetxattr fsetxattr getxattr "
    "lgetxattr fgetxattr listxattr llistxattr flistxattr removexattr lremovexattr fremovexattr tkill "
    "sendfile64 futex sched_setaffinity sched_getaffinity io_setup io_destroy io_getevents io_submit "
    "io_cancel exit_group lookup_dcookie epoll_create epoll_ctl epoll_wait remap_file_pages - - "
    "set_tid_address timer_create timer_settime timer_gettime timer_getoverrun timer_delete "
    "clock_settime clock_gettime clock_getres clock_nanosleep statfs64 fstatfs64 tgkill utimes "
    "arm_fadvise64_64 pciconfig_iobase pciconfig_read pciconfig_write mq_open mq_unlink mq_timedsend "
    "mq_timedreceive mq_notify mq_getsetattr waitid socket bind connect listen accept getsockname "
    "getpeername socketpair send sendto recv recvfrom shutdown setsockopt getsockopt sendmsg recvmsg "
    "semop semget semctl msgsnd msgrcv msgget msgctl shmat shmdt shmget shmctl add_key request_key "
    "keyctl semtimedop vserver ioprio_set ioprio_get inotify_init inotify_add_watch inotify_rm_watch "
    "mbind get_mempolicy set_mempolicy openat mkdirat mknodat fchownat futimesat fstatat64 unlinkat "
    "renameat linkat symlinkat readlinkat fchmodat faccessat pselect6 ppoll unshare set_robust_list "
    "get_robust_list splice arm_sync_file_range tee vmsplice move_pages getcpu epoll_pwait "
    "kexec_load utimensat signalfd timerfd_create eventfd fallocate timerfd_settime timerfd_gettime "
    "signalfd4 eventfd2 epoll_create1 dup3 pipe2 inotify_init1 preadv pwritev rt_tgsigqueueinfo "
    "perf_event_open recvmmsg accept4 fanotify_init fanotify_mark prlimit64 name_to_handle_at "
    "open_by_handle_at clock_adjtime syncfs sendmmsg setns process_vm_readv process_vm_writev kcmp "
    "finit_module sched_setattr sched_getattr renameat2 seccomp getrandom memfd_create bpf execveat "
    "userfaultfd membarrier mlock2 copy_file_range preadv2 pwritev2 pkey_mprotect pkey_alloc "
    "pkey_free statx rseq io_pgetevents migrate_pages kexec_file_load - clock_gettime64 "
    "clock_settime64 clock_adjtime64 clock_getres_time64 clock_nanosleep_time64 timer_gettime64 "
    "timer_settime64 timerfd_gettime64 timerfd_settime64 utimensat_time64 pselect6_time64 "
    "ppoll_time64 - io_pgetevents_time64 recvmmsg_time64 mq_timedsend_time64 mq_timedreceive_time64 "
    "semtimedop_time64 rt_sigtimedwait_time64 futex_time64 sched_rr_get_interval_time64 "
    "pidfd_send_signal io_uring_setup io_uring_enter io_uring_register open_tree move_mount fsopen "
    "fsconfig fsmount fspick pidfd_open clone3 close_range openat2 pidfd_getfd faccessat2 "
    "process_madvise epoll_pwait2 mount_setattr quotactl_fd landlock_create_ruleset "
    "landlock_add_rule landlock_restrict_self - process_mrelease futex_waitv set_mempolicy_home_node "
    "cachestat fchmodat2 map_shadow_stack futex_wake futex_wait futex_requeue statmount listmount "
    "lsm_get_self_attr lsm_set_self_attr lsm_list_modules mseal setxattrat getxattrat listxattrat "
    "removexattrat";
#endif

// The nr-th word of names, if it names a call.
std::string_view named(std::string_view names, uint64_t nr)
{
    // Drops one leading word for each count of nr, so the wanted word ends up in front. For 3 in
    // the ARM list, restart_syscall, exit and fork go and read is left. For 0 the loop doesn't run
    // and the first word is the answer. Only the local view shrinks; the list itself stays as it
    // was for the next lookup.
    for (; nr > 0; nr--) {
        // Words are parted by a single space, so the next space is the end of the word being
        // skipped. The search starts at the front of what is left, not of the whole list, as the
        // words before it are already gone.
        const size_t space = names.find(' ');
        // No space left means the last word is in front while nr still asks for a later one, so
        // the number is past the end of the list. Leaving here also bounds the loop by the number
        // of words: a huge nr such as 0xffffffffffffffff costs one pass over the list, not that
        // many turns. With removexattrat as word 466, asking for 467 ends here and gives an empty
        // view.
        if (space == std::string_view::npos)
            return {};
        // The 1 takes the space away along with the word. Left in place, it would be found at
        // position 0 on the next turn, and that turn would skip an empty word instead of a call.
        // From "exit fork read", with the space at 4, five characters go and "fork read" remains.
        // The space was found, so space + 1 is never more than the view's length.
        names.remove_prefix(space + 1);
    }
    // Cuts the front word off from the rest. For the last word find returns npos, which substr
    // takes as "up to the end", so that word needs no case of its own.
    const std::string_view name = names.substr(0, names.find(' '));
    // A number that is skipped in the list and one past its end both come back as an empty view,
    // so the caller has one test for "no name". 7 in the ARM list lands on "-" and gives empty; 8
    // gives "creat". The view returned points into the characters of names, so it is good for as
    // long as they are, which for the string literals is the whole run.
    return name == "-" ? std::string_view{} : name;
}

}  // namespace

// wide selects the 64-bit instruction set's list and its absence the 32-bit one's. The caller has
// to get it right, because the same number means different calls: 1 is write on x86-64, io_destroy
// on 64-bit ARM and exit on 32-bit ARM. The result is a string of its own and never empty,
// whatever nr is.
std::string call_name(bool wide, uint64_t nr)
{
#if defined(__x86_64__)
    // There is no list of 32-bit x86 calls, so a narrow call gets an empty name and is shown by
    // its number. Looking it up in X86_64 would give a wrong name: 1 is exit for a 32-bit x86
    // program but write in that list.
    const std::string_view name = wide ? named(X86_64, nr) : std::string_view{};
#elif defined(__aarch64__)
    // The one build that has both lists, so either value of wide can yield a name. For 3, wide
    // gives "io_cancel" and narrow gives "read".
    const std::string_view name = wide ? named(AARCH64, nr) : named(ARM, nr);
#else
    // ARM is the only list here, the machine being a 32-bit one. A wide call has nothing to be
    // looked up in and is left without a name, so that it isn't given a 32-bit call's.
    const std::string_view name = wide ? std::string_view{} : named(ARM, nr);
#endif
    // The empty name covers all three cases: a number without a call, one past the end, and an
    // instruction set without a list. On x86-64, wide 0 becomes "read()" and narrow 0 becomes
    // "system call 0". The view is made a std::string first so that "()" can be joined to it, and
    // that also copies the characters out of the list.
    return name.empty() ? "system call " + std::to_string(nr) : std::string(name) + "()";
}

}  // namespace boardsim::registers
