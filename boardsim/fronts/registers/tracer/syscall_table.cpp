// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls by number, each instruction set's own from 0: its name
// and the argument registers it takes ("-" where a number has no call), as
// the kernel's unistd headers and its declarations of the calls give them
// (on 32-bit ARM a 64-bit argument takes an even register and the next;
// the time64 calls, 403 to 423, exist for 32-bit programs only),
// then the calls added since, in the numbers every architecture now shares
// (from 451).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syscall_filter.h"

namespace boardsim::registers {
namespace {

#if defined(__x86_64__)
// Turns a compact text table into an array indexed by system call number, giving each call's name
// and how many argument registers it takes. parse cuts a table into entries, known_calls does this
// once for each instruction set the build has and hands out the result, and call_name looks a
// number up there to make a readable name. An entry's index is the count of words before it, so a
// word added or lost in the middle shifts every call after it. The arrays are built on the first
// request and only read from then on.
constexpr std::string_view X86_64 =
    "read/3 write/3 open/3 close/1 stat/2 fstat/2 lstat/2 poll/3 lseek/3 mmap/6 mprotect/3 munmap/2 "
    "brk/1 rt_sigaction/4 rt_sigprocmask/4 rt_sigreturn/1 ioctl/3 pread64/4 pwrite64/4 readv/3 "
    "writev/3 access/2 pipe/1 select/5 sched_yield/0 mremap/5 msync/3 mincore/3 madvise/3 shmget/3 "
    "shmat/3 shmctl/3 dup/1 dup2/2 pause/0 nanosleep/2 getitimer/2 alarm/1 setitimer/3 getpid/0 "
    "sendfile/4 socket/3 connect/3 accept/3 sendto/6 recvfrom/6 sendmsg/3 recvmsg/3 shutdown/2 "
    "bind/3 listen/2 getsockname/3 getpeername/3 socketpair/4 setsockopt/5 getsockopt/5 clone/5 "
    "fork/0 vfork/0 execve/3 exit/1 wait4/4 kill/2 uname/1 semget/3 semop/3 semctl/4 shmdt/1 "
    "msgget/2 msgsnd/4 msgrcv/5 msgctl/3 fcntl/3 flock/2 fsync/1 fdatasync/1 truncate/2 ftruncate/2 "
    "getdents/3 getcwd/2 chdir/1 fchdir/1 rename/2 mkdir/2 rmdir/1 creat/2 link/2 unlink/1 symlink/2 "
    "readlink/3 chmod/2 fchmod/2 chown/3 fchown/3 lchown/3 umask/1 gettimeofday/2 getrlimit/2 "
    "getrusage/2 sysinfo/1 times/1 ptrace/4 getuid/0 syslog/3 getgid/0 setuid/1 setgid/1 geteuid/0 "
    "getegid/0 setpgid/2 getppid/0 getpgrp/0 setsid/0 setreuid/2 setregid/2 getgroups/2 setgroups/2 "
    "setresuid/3 getresuid/3 setresgid/3 getresgid/3 getpgid/1 setfsuid/1 setfsgid/1 getsid/1 "
    "capget/2 capset/2 rt_sigpending/2 rt_sigtimedwait/4 rt_sigqueueinfo/3 rt_sigsuspend/2 "
    "sigaltstack/2 utime/2 mknod/3 uselib/1 personality/1 ustat/2 statfs/2 fstatfs/2 sysfs/3 "
    "getpriority/2 setpriority/3 sched_setparam/2 sched_getparam/2 sched_setscheduler/3 "
    "sched_getscheduler/1 sched_get_priority_max/1 sched_get_priority_min/1 sched_rr_get_interval/2 "
    "mlock/2 munlock/2 mlockall/1 munlockall/0 vhangup/0 modify_ldt/3 pivot_root/2 _sysctl/1 prctl/5 "
    "arch_prctl/2 adjtimex/1 setrlimit/2 chroot/1 sync/0 acct/1 settimeofday/2 mount/5 umount2/2 "
    "swapon/2 swapoff/1 reboot/4 sethostname/2 setdomainname/2 iopl/1 ioperm/3 create_module/0 "
    "init_module/3 delete_module/2 get_kernel_syms/0 query_module/0 quotactl/4 nfsservctl/0 "
    "getpmsg/0 putpmsg/0 afs_syscall/0 tuxcall/0 security/0 gettid/0 readahead/3 setxattr/5 "
    "lsetxattr/5 fsetxattr/5 getxattr/4 lgetxattr/4 fgetxattr/4 listxattr/3 llistxattr/3 "
    "flistxattr/3 removexattr/2 lremovexattr/2 fremovexattr/2 tkill/2 time/1 futex/6 "
    "sched_setaffinity/3 sched_getaffinity/3 set_thread_area/1 io_setup/2 io_destroy/1 "
    "io_getevents/5 io_submit/3 io_cancel/3 get_thread_area/1 lookup_dcookie/3 epoll_create/1 "
    "epoll_ctl_old/0 epoll_wait_old/0 remap_file_pages/5 getdents64/3 set_tid_address/1 "
    "restart_syscall/0 semtimedop/4 fadvise64/4 timer_create/3 timer_settime/4 timer_gettime/2 "
    "timer_getoverrun/1 timer_delete/1 clock_settime/2 clock_gettime/2 clock_getres/2 "
    "clock_nanosleep/4 exit_group/1 epoll_wait/4 epoll_ctl/4 tgkill/3 utimes/2 vserver/0 mbind/6 "
    "set_mempolicy/3 get_mempolicy/5 mq_open/4 mq_unlink/1 mq_timedsend/5 mq_timedreceive/5 "
    "mq_notify/2 mq_getsetattr/3 kexec_load/4 waitid/5 add_key/5 request_key/4 keyctl/5 ioprio_set/3 "
    "ioprio_get/2 inotify_init/0 inotify_add_watch/3 inotify_rm_watch/2 migrate_pages/4 openat/4 "
    "mkdirat/3 mknodat/4 fchownat/5 futimesat/3 newfstatat/4 unlinkat/3 renameat/4 linkat/5 "
    "symlinkat/3 readlinkat/4 fchmodat/3 faccessat/3 pselect6/6 ppoll/5 unshare/1 set_robust_list/2 "
    "get_robust_list/3 splice/6 tee/4 sync_file_range/4 vmsplice/4 move_pages/6 utimensat/4 "
    "epoll_pwait/6 signalfd/3 timerfd_create/2 eventfd/1 fallocate/4 timerfd_settime/4 "
    "timerfd_gettime/2 accept4/4 signalfd4/4 eventfd2/2 epoll_create1/1 dup3/3 pipe2/2 "
    "inotify_init1/1 preadv/5 pwritev/5 rt_tgsigqueueinfo/4 perf_event_open/5 recvmmsg/5 "
    "fanotify_init/2 fanotify_mark/6 prlimit64/4 name_to_handle_at/5 open_by_handle_at/3 "
    "clock_adjtime/2 syncfs/1 sendmmsg/4 setns/2 getcpu/3 process_vm_readv/6 process_vm_writev/6 "
    "kcmp/5 finit_module/3 sched_setattr/3 sched_getattr/4 renameat2/5 seccomp/3 getrandom/3 "
    "memfd_create/2 kexec_file_load/5 bpf/3 execveat/5 userfaultfd/1 membarrier/3 mlock2/3 "
    "copy_file_range/6 preadv2/6 pwritev2/6 pkey_mprotect/4 pkey_alloc/2 pkey_free/1 statx/5 "
    "io_pgetevents/6 rseq/4 - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "- - - - - pidfd_send_signal/4 io_uring_setup/2 io_uring_enter/6 io_uring_register/4 open_tree/3 "
    "move_mount/5 fsopen/2 fsconfig/5 fsmount/3 fspick/3 pidfd_open/2 clone3/2 close_range/3 "
    "openat2/4 pidfd_getfd/3 faccessat2/4 process_madvise/5 epoll_pwait2/6 mount_setattr/5 "
    "quotactl_fd/4 landlock_create_ruleset/3 landlock_add_rule/4 landlock_restrict_self/2 "
    "memfd_secret/1 process_mrelease/2 futex_waitv/5 set_mempolicy_home_node/4 cachestat/4 "
    "fchmodat2/4 map_shadow_stack/3 futex_wake/4 futex_wait/6 futex_requeue/4 statmount/4 "
    "listmount/4 lsm_get_self_attr/4 lsm_set_self_attr/4 lsm_list_modules/3 mseal/3 setxattrat/6 "
    "getxattrat/6 listxattrat/5 removexattrat/4";
#endif
#if defined(__aarch64__)
// Each word is a name, a slash and one digit, and the pieces need the space at their ends to stay
// apart once the compiler joins them. The long run of "-" after kexec_file_load, which is 294,
// covers 295 to 423. Its length matters as much as the names do: with one "-" too few,
// pidfd_send_signal would sit at 423 instead of 424 and all calls behind it would be off by one as
// well.
constexpr std::string_view AARCH64 =
    "io_setup/2 io_destroy/1 io_submit/3 io_cancel/3 io_getevents/5 setxattr/5 lsetxattr/5 "
    "fsetxattr/5 getxattr/4 lgetxattr/4 fgetxattr/4 listxattr/3 llistxattr/3 flistxattr/3 "
    "removexattr/2 lremovexattr/2 fremovexattr/2 getcwd/2 lookup_dcookie/3 eventfd2/2 "
    "epoll_create1/1 epoll_ctl/4 epoll_pwait/6 dup/1 dup3/3 fcntl/3 inotify_init1/1 "
    "inotify_add_watch/3 inotify_rm_watch/2 ioctl/3 ioprio_set/3 ioprio_get/2 flock/2 mknodat/4 "
    "mkdirat/3 unlinkat/3 symlinkat/3 linkat/5 renameat/4 umount2/2 mount/5 pivot_root/2 "
    "nfsservctl/0 statfs/2 fstatfs/2 truncate/2 ftruncate/2 fallocate/4 faccessat/3 chdir/1 "
    "fchdir/1 chroot/1 fchmod/2 fchmodat/3 fchownat/5 fchown/3 openat/4 close/1 vhangup/0 pipe2/2 "
    "quotactl/4 getdents64/3 lseek/3 read/3 write/3 readv/3 writev/3 pread64/4 pwrite64/4 preadv/5 "
    "pwritev/5 sendfile/4 pselect6/6 ppoll/5 signalfd4/4 vmsplice/4 splice/6 tee/4 readlinkat/4 "
    "newfstatat/4 fstat/2 sync/0 fsync/1 fdatasync/1 sync_file_range/4 timerfd_create/2 "
    "timerfd_settime/4 timerfd_gettime/2 utimensat/4 acct/1 capget/2 capset/2 personality/1 exit/1 "
    "exit_group/1 waitid/5 set_tid_address/1 unshare/1 futex/6 set_robust_list/2 get_robust_list/3 "
    "nanosleep/2 getitimer/2 setitimer/3 kexec_load/4 init_module/3 delete_module/2 timer_create/3 "
    "timer_gettime/2 timer_getoverrun/1 timer_settime/4 timer_delete/1 clock_settime/2 "
    "clock_gettime/2 clock_getres/2 clock_nanosleep/4 syslog/3 ptrace/4 sched_setparam/2 "
    "sched_setscheduler/3 sched_getscheduler/1 sched_getparam/2 sched_setaffinity/3 "
    "sched_getaffinity/3 sched_yield/0 sched_get_priority_max/1 sched_get_priority_min/1 "
    "sched_rr_get_interval/2 restart_syscall/0 kill/2 tkill/2 tgkill/3 sigaltstack/2 "
    "rt_sigsuspend/2 rt_sigaction/4 rt_sigprocmask/4 rt_sigpending/2 rt_sigtimedwait/4 "
    "rt_sigqueueinfo/3 rt_sigreturn/1 setpriority/3 getpriority/2 reboot/4 setregid/2 setgid/1 "
    "setreuid/2 setuid/1 setresuid/3 getresuid/3 setresgid/3 getresgid/3 setfsuid/1 setfsgid/1 "
    "times/1 setpgid/2 getpgid/1 getsid/1 setsid/0 getgroups/2 setgroups/2 uname/1 sethostname/2 "
    "setdomainname/2 getrlimit/2 setrlimit/2 getrusage/2 umask/1 prctl/5 getcpu/3 gettimeofday/2 "
    "settimeofday/2 adjtimex/1 getpid/0 getppid/0 getuid/0 geteuid/0 getgid/0 getegid/0 gettid/0 "
    "sysinfo/1 mq_open/4 mq_unlink/1 mq_timedsend/5 mq_timedreceive/5 mq_notify/2 mq_getsetattr/3 "
    "msgget/2 msgctl/3 msgrcv/5 msgsnd/4 semget/3 semctl/4 semtimedop/4 semop/3 shmget/3 shmctl/3 "
    "shmat/3 shmdt/1 socket/3 socketpair/4 bind/3 listen/2 accept/3 connect/3 getsockname/3 "
    "getpeername/3 sendto/6 recvfrom/6 setsockopt/5 getsockopt/5 shutdown/2 sendmsg/3 recvmsg/3 "
    "readahead/3 brk/1 munmap/2 mremap/5 add_key/5 request_key/4 keyctl/5 clone/5 execve/3 mmap/6 "
    "fadvise64/4 swapon/2 swapoff/1 mprotect/3 msync/3 mlock/2 munlock/2 mlockall/1 munlockall/0 "
    "mincore/3 madvise/3 remap_file_pages/5 mbind/6 get_mempolicy/5 set_mempolicy/3 migrate_pages/4 "
    "move_pages/6 rt_tgsigqueueinfo/4 perf_event_open/5 accept4/4 recvmmsg/5 - - - - - - - - - - - "
    "- - - - - wait4/4 prlimit64/4 fanotify_init/2 fanotify_mark/6 - - clock_adjtime/2 syncfs/1 "
    "setns/2 sendmmsg/4 process_vm_readv/6 process_vm_writev/6 kcmp/5 finit_module/3 "
    "sched_setattr/3 sched_getattr/4 renameat2/5 seccomp/3 getrandom/3 memfd_create/2 bpf/3 "
    "execveat/5 userfaultfd/1 membarrier/3 mlock2/3 copy_file_range/6 preadv2/6 pwritev2/6 "
    "pkey_mprotect/4 pkey_alloc/2 pkey_free/1 statx/5 io_pgetevents/6 rseq/4 kexec_file_load/5 - - "
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - pidfd_send_signal/4 "
    "io_uring_setup/2 io_uring_enter/6 io_uring_register/4 open_tree/3 move_mount/5 fsopen/2 "
    "fsconfig/5 fsmount/3 fspick/3 pidfd_open/2 clone3/2 close_range/3 openat2/4 pidfd_getfd/3 "
    "faccessat2/4 process_madvise/5 epoll_pwait2/6 mount_setattr/5 quotactl_fd/4 "
    "landlock_create_ruleset/3 landlock_add_rule/4 landlock_restrict_self/2 memfd_secret/1 "
    "process_mrelease/2 futex_waitv/5 set_mempolicy_home_node/4 cachestat/4 fchmodat2/4 "
    "map_shadow_stack/3 futex_wake/4 futex_wait/6 futex_requeue/4 statmount/4 listmount/4 "
    "lsm_get_self_attr/4 lsm_set_self_attr/4 lsm_list_modules/3 mseal/3 setxattrat/6 getxattrat/6 "
    "listxattrat/5 removexattrat/4";
#endif
#if defined(__aarch64__) || defined(__arm__)
// The digits count registers, not the arguments of the C declaration, so they can differ from the
// 64-bit tables for the same call. pread64 is 4 there and 6 here: descriptor, buffer and size fill
// r0 to r2, r3 is skipped because the 64-bit offset must start at an even register, and the offset
// takes r4 and r5. Likewise readahead is 5, with r1 skipped, the offset in r2 and r3, and the
// count in r4. lookup_dcookie is 4 with nothing skipped, as its 64-bit cookie starts at r0.
constexpr std::string_view ARM =
    "restart_syscall/0 exit/1 fork/0 read/3 write/3 open/3 close/1 - creat/2 link/2 unlink/1 "
    "execve/3 chdir/1 - mknod/3 chmod/2 lchown/3 - - lseek/3 getpid/0 mount/5 - setuid/1 getuid/0 - "
    "ptrace/4 - - pause/0 - - - access/2 nice/1 - sync/0 kill/2 rename/2 mkdir/2 rmdir/1 dup/1 "
    "pipe/1 times/1 - brk/1 setgid/1 getgid/0 - geteuid/0 getegid/0 acct/1 umount2/2 - ioctl/3 "
    "fcntl/3 - setpgid/2 - - umask/1 chroot/1 ustat/2 dup2/2 getppid/0 getpgrp/0 setsid/0 "
    "sigaction/3 - - setreuid/2 setregid/2 sigsuspend/1 sigpending/1 sethostname/2 setrlimit/2 - "
    "getrusage/2 gettimeofday/2 settimeofday/2 getgroups/2 setgroups/2 - symlink/2 - readlink/3 "
    "uselib/1 swapon/2 reboot/4 - - munmap/2 truncate/2 ftruncate/2 fchmod/2 fchown/3 getpriority/2 "
    "setpriority/3 - statfs/2 fstatfs/2 - - syslog/3 setitimer/3 getitimer/2 stat/2 lstat/2 fstat/2 "
    "- - vhangup/0 - - wait4/4 swapoff/1 sysinfo/1 - fsync/1 sigreturn/0 clone/5 setdomainname/2 "
    "uname/1 - adjtimex/1 mprotect/3 sigprocmask/3 - init_module/3 delete_module/2 - quotactl/4 "
    "getpgid/1 fchdir/1 bdflush/2 sysfs/3 personality/1 - setfsuid/1 setfsgid/1 _llseek/5 getdents/3 "
    "_newselect/5 flock/2 msync/3 readv/3 writev/3 getsid/1 fdatasync/1 _sysctl/1 mlock/2 munlock/2 "
    "mlockall/1 munlockall/0 sched_setparam/2 sched_getparam/2 sched_setscheduler/3 "
    "sched_getscheduler/1 sched_yield/0 sched_get_priority_max/1 sched_get_priority_min/1 "
    "sched_rr_get_interval/2 nanosleep/2 mremap/5 setresuid/3 getresuid/3 - - poll/3 nfsservctl/0 "
    "setresgid/3 getresgid/3 prctl/5 rt_sigreturn/1 rt_sigaction/4 rt_sigprocmask/4 rt_sigpending/2 "
    "rt_sigtimedwait/4 rt_sigqueueinfo/3 rt_sigsuspend/2 pread64/6 pwrite64/6 chown/3 getcwd/2 "
    "capget/2 capset/2 sigaltstack/2 sendfile/4 - - vfork/0 ugetrlimit/2 mmap2/6 truncate64/4 "
    "ftruncate64/4 stat64/2 lstat64/2 fstat64/2 lchown32/3 getuid32/0 getgid32/0 geteuid32/0 "
    "getegid32/0 setreuid32/2 setregid32/2 getgroups32/2 setgroups32/2 fchown32/3 setresuid32/3 "
    "getresuid32/3 setresgid32/3 getresgid32/3 chown32/3 setuid32/1 setgid32/1 setfsuid32/1 "
    "setfsgid32/1 getdents64/3 pivot_root/2 mincore/3 madvise/3 fcntl64/3 - - gettid/0 readahead/5 "
    "setxattr/5 lsetxattr/5 fsetxattr/5 getxattr/4 lgetxattr/4 fgetxattr/4 listxattr/3 llistxattr/3 "
    "flistxattr/3 removexattr/2 lremovexattr/2 fremovexattr/2 tkill/2 sendfile64/4 futex/6 "
    "sched_setaffinity/3 sched_getaffinity/3 io_setup/2 io_destroy/1 io_getevents/5 io_submit/3 "
    "io_cancel/3 exit_group/1 lookup_dcookie/4 epoll_create/1 epoll_ctl/4 epoll_wait/4 "
    "remap_file_pages/5 - - set_tid_address/1 timer_create/3 timer_settime/4 timer_gettime/2 "
    "timer_getoverrun/1 timer_delete/1 clock_settime/2 clock_gettime/2 clock_getres/2 "
    "clock_nanosleep/4 statfs64/3 fstatfs64/3 tgkill/3 utimes/2 arm_fadvise64_64/6 "
    "pciconfig_iobase/3 pciconfig_read/5 pciconfig_write/5 mq_open/4 mq_unlink/1 mq_timedsend/5 "
    "mq_timedreceive/5 mq_notify/2 mq_getsetattr/3 waitid/5 socket/3 bind/3 connect/3 listen/2 "
    "accept/3 getsockname/3 getpeername/3 socketpair/4 send/4 sendto/6 recv/4 recvfrom/6 shutdown/2 "
    "setsockopt/5 getsockopt/5 sendmsg/3 recvmsg/3 semop/3 semget/3 semctl/4 msgsnd/4 msgrcv/5 "
    "msgget/2 msgctl/3 shmat/3 shmdt/1 shmget/3 shmctl/3 add_key/5 request_key/4 keyctl/5 "
    "semtimedop/4 vserver/0 ioprio_set/3 ioprio_get/2 inotify_init/0 inotify_add_watch/3 "
    "inotify_rm_watch/2 mbind/6 get_mempolicy/5 set_mempolicy/3 openat/4 mkdirat/3 mknodat/4 "
    "fchownat/5 futimesat/3 fstatat64/4 unlinkat/3 renameat/4 linkat/5 symlinkat/3 readlinkat/4 "
    "fchmodat/3 faccessat/3 pselect6/6 ppoll/5 unshare/1 set_robust_list/2 get_robust_list/3 "
    "splice/6 arm_sync_file_range/6 tee/4 vmsplice/4 move_pages/6 getcpu/3 epoll_pwait/6 "
    "kexec_load/4 utimensat/4 signalfd/3 timerfd_create/2 eventfd/1 fallocate/6 timerfd_settime/4 "
    "timerfd_gettime/2 signalfd4/4 eventfd2/2 epoll_create1/1 dup3/3 pipe2/2 inotify_init1/1 "
    "preadv/5 pwritev/5 rt_tgsigqueueinfo/4 perf_event_open/5 recvmmsg/5 accept4/4 fanotify_init/2 "
    "fanotify_mark/6 prlimit64/4 name_to_handle_at/5 open_by_handle_at/3 clock_adjtime/2 syncfs/1 "
    "sendmmsg/4 setns/2 process_vm_readv/6 process_vm_writev/6 kcmp/5 finit_module/3 sched_setattr/3 "
    "sched_getattr/4 renameat2/5 seccomp/3 getrandom/3 memfd_create/2 bpf/3 execveat/5 userfaultfd/1 "
    "membarrier/3 mlock2/3 copy_file_range/6 preadv2/6 pwritev2/6 pkey_mprotect/4 pkey_alloc/2 "
    "pkey_free/1 statx/5 rseq/4 io_pgetevents/6 migrate_pages/4 kexec_file_load/5 - "
    "clock_gettime64/2 clock_settime64/2 clock_adjtime64/2 clock_getres_time64/2 "
    "clock_nanosleep_time64/4 timer_gettime64/2 timer_settime64/4 timerfd_gettime64/2 "
    "timerfd_settime64/4 utimensat_time64/4 pselect6_time64/6 ppoll_time64/5 - "
    "io_pgetevents_time64/6 recvmmsg_time64/5 mq_timedsend_time64/5 mq_timedreceive_time64/5 "
    "semtimedop_time64/4 rt_sigtimedwait_time64/4 futex_time64/6 sched_rr_get_interval_time64/2 "
    "pidfd_send_signal/4 io_uring_setup/2 io_uring_enter/6 io_uring_register/4 open_tree/3 "
    "move_mount/5 fsopen/2 fsconfig/5 fsmount/3 fspick/3 pidfd_open/2 clone3/2 close_range/3 "
    "openat2/4 pidfd_getfd/3 faccessat2/4 process_madvise/5 epoll_pwait2/6 mount_setattr/5 "
    "quotactl_fd/4 landlock_create_ruleset/3 landlock_add_rule/4 landlock_restrict_self/2 - "
    "process_mrelease/2 futex_waitv/5 set_mempolicy_home_node/4 cachestat/4 fchmodat2/4 "
    "map_shadow_stack/3 futex_wake/4 futex_wait/6 futex_requeue/4 statmount/4 listmount/4 "
    "lsm_get_self_attr/4 lsm_set_self_attr/4 lsm_list_modules/3 mseal/3 setxattrat/6 getxattrat/6 "
    "listxattrat/5 removexattrat/4";
#endif

// Walks the table once from left to right and adds one entry for every word, also for "-", which
// is what keeps index and call number equal. "fork/0 - read/3" gives three entries: fork with 0,
// an empty name with 0, and read with 3. The names are cut out of table as views, so it should be
// given text that lasts for the whole run, as the string literals do. The format isn't checked: a
// slash must be followed by a digit.
std::vector<KnownCall> parse(std::string_view table)
{
    // Filled strictly in the order of the words; sorting it or leaving out the empty entries would
    // break the lookup by number.
    std::vector<KnownCall> calls;
    // Each turn takes at least one character off the front, so the loop ends. An empty table gives
    // no entries at all.
    while (!table.empty()) {
        // The text up to the next space, or all that is left when there is none, since substr cuts
        // npos down to the end.
        const std::string_view word = table.substr(0, table.find(' '));
        // Removes the word and the space behind it. The last word has no space behind it, and
        // word.size() + 1 would then be one more than remains, which remove_prefix doesn't allow;
        // min holds it to what is there. With "exit/1 fork/0", 7 of 13 characters go first, then
        // min(6, 7) = 6, and the table is empty. word stays usable afterwards, as only the view
        // moves and not the characters.
        table.remove_prefix(std::min(table.size(), word.size() + 1));
        // Tells a call from a gap: a call's word has a slash before its count, "-" has none.
        const size_t slash = word.find('/');
        // A gap still gets an entry, with an empty name and a count of 0. The count can't be used
        // to recognise it, because real calls such as getpid have 0 too; the empty name is the
        // mark. For "read/3" the slash is at 4, so the name is the first four characters and the
        // count is '3' - '0' = 3. Only one digit is read, which is enough because a Linux system
        // call takes at most six argument registers.
        if (slash == std::string_view::npos)
            calls.push_back({{}, 0});
        else
            calls.push_back({word.substr(0, slash), static_cast<unsigned>(word[slash + 1] - '0')});
    }
    // There is one entry more than the highest number in the table: with removexattrat at 466 the
    // size is 467. Callers have to hold a number against that size before they use it as an index.
    return calls;
}

}  // namespace

// Gives the calls of the 64-bit instruction set if wide, else those of the 32-bit one, indexed by
// number. The reference is to an array that lives until the program ends, so it may be kept and
// nothing is copied. An empty array means that this build has no table for that instruction set,
// not that it has no calls. Entries without a name are gaps and need to be skipped by anyone going
// through the whole array.
const std::vector<KnownCall>& known_calls(bool wide)
{
#if defined(__x86_64__)
    // Static locals are set up the first time control gets here, and the language makes other
    // threads wait until that is done, so no lock is needed. narrow_calls stays empty as there is
    // no table for 32-bit x86 programs, whose numbers differ from those in X86_64.
    static const std::vector<KnownCall> wide_calls = parse(X86_64), narrow_calls;
#elif defined(__aarch64__)
    // Both arrays are built on the first call, whichever of them is asked for, so a later request
    // for the other one does no parsing.
    static const std::vector<KnownCall> wide_calls = parse(AARCH64), narrow_calls = parse(ARM);
#else
    // Here the 64-bit side is the empty one. It exists all the same so that the return below works
    // in every build.
    static const std::vector<KnownCall> wide_calls, narrow_calls = parse(ARM);
#endif
    // Both operands are objects of the same const type, so the expression names one of the arrays
    // and doesn't make a temporary, and the reference stays good after the return.
    return wide ? wide_calls : narrow_calls;
}

// Always gives some text, whatever the number: "openat()" for 56 on 64-bit ARM with wide set,
// "system call 7" for 7 with it clear, where the ARM table has a gap. The argument count plays no
// part in it. The first use in a program may also pay for parsing the tables.
std::string call_name(bool wide, uint64_t nr)
{
    // Held by reference, as a plain vector here would copy some hundreds of entries for each name.
    const std::vector<KnownCall>& calls = known_calls(wide);
    // The size has to be tested first, since the right side reads calls[nr] and is skipped when nr
    // is out of range. With 467 entries, 467 stops at the left side and 466 goes on to the name.
    // An empty array stops every number there, 0 included. On 32-bit ARM the size is widened to 64
    // bits for the comparison, so a number above 32 bits isn't cut down to one that seems to fit.
    if (nr >= calls.size() || calls[nr].name.empty())
        return "system call " + std::to_string(nr);
    // The name is turned into a std::string so that "()" can be appended, and the caller gets its
    // own copy instead of a view of the table.
    return std::string(calls[nr].name) + "()";
}

}  // namespace boardsim::registers
