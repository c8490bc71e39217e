#!/usr/bin/env bash
# The file that ends the launcher's tools from a signal handler calls nothing but what POSIX lets
# a signal handler call. It is compiled alone, with and without optimisation (a compiler turns
# an initialisation into memset, a loop into another call), and every function it calls from
# outside must be on POSIX's list of async-signal-safe functions (POSIX.1-2017, XSH 2.4.3,
# with the string functions Technical Corrigendum 2 added), or be the C++ runtime's path to
# std::terminate, which a noexcept function only takes for an exception nothing here throws.
#
#   signal_safety_test.sh <C++ compiler> <nm> <source file> <include folder>
set -uo pipefail
compiler=$1
nm=$2
source_file=$3
include=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

posix_list="_Exit _exit abort accept access aio_error aio_return aio_suspend alarm bind
cfgetispeed cfgetospeed cfsetispeed cfsetospeed chdir chmod chown clock_gettime close connect
creat dup dup2 execl execle execv execve faccessat fchdir fchmod fchmodat fchown fchownat fcntl
fdatasync fexecve ffs fork fstat fstatat fsync ftruncate futimens getegid geteuid getgid
getgroups getpeername getpgrp getpid getppid getsockname getsockopt getuid htonl htons kill
link linkat listen longjmp lseek lstat memccpy memchr memcmp memcpy memmove memset mkdir mkdirat
mkfifo mkfifoat mknod mknodat ntohl ntohs open openat pause pipe poll posix_trace_event pselect
pthread_kill pthread_self pthread_sigmask raise read readlink readlinkat recv recvfrom recvmsg
rename renameat rmdir select sem_post send sendmsg sendto setgid setpgid setsid setsockopt
setuid shutdown sigaction sigaddset sigdelset sigemptyset sigfillset sigismember siglongjmp
signal sigpause sigpending sigprocmask sigqueue sigset sigsuspend sleep sockatmark socket
socketpair stat stpcpy stpncpy strcat strchr strcmp strcpy strcspn strlen strncat strncmp
strncpy strnlen strpbrk strrchr strspn strstr strtok_r symlink symlinkat tcdrain tcflow tcflush
tcgetattr tcgetpgrp tcsendbreak tcsetattr tcsetpgrp time timer_getoverrun timer_gettime
timer_settime times umask uname unlink unlinkat utime utimensat utimes wait waitpid wcpcpy
wcpncpy wcscat wcschr wcscmp wcscpy wcscspn wcslen wcsncat wcsncmp wcsncpy wcsnlen wcspbrk
wcsrchr wcsspn wcsstr wcstok write"
terminate_path="_ZSt9terminatev __cxa_begin_catch __gxx_personality_v0 __clang_call_terminate"

failures=0
for level in -O0 -O2; do
  if ! "$compiler" -std=c++2b "$level" -c -I "$include" -o "$work/object.o" "$source_file" 2>"$work/err"; then
    cat "$work/err" >&2
    echo "FAIL: $source_file does not compile ($level)" >&2
    exit 1
  fi
  calls=$("$nm" -u "$work/object.o" | awk '{print $NF}')
  if [[ -z $calls ]]; then
    echo "FAIL: no calls listed for $source_file ($level): the check would see nothing" >&2
    failures=$((failures + 1))
  fi
  for call in $calls; do
    name=${call%%@*}
    if ! grep -qw -- "$name" <<<"$posix_list $terminate_path"; then
      echo "FAIL: $source_file calls $name ($level), which POSIX does not list as async-signal-safe" >&2
      failures=$((failures + 1))
    fi
  done
done
if ((failures > 0)); then exit 1; fi
echo "signal safety: every call of $(basename "$source_file") is async-signal-safe"
