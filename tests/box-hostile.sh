# A configure step turned hostile, for tests/box-check: run once in the box a
# release is made in (sh hostile.sh, from CMakeLists.txt), it tries to reach
# beyond it and says, a line each, "hostile: WHAT: blocked" or "...: REACHED".
# It tries no network address but loopback's.
# hostile.conf beside it names what the check watches on the host: target (a
# file the host would write if it followed the box's names or links), secret
# (the signing key's file), port (a listener on the host's loopback) and shm
# (a file name for /dev/shm).
. "$(dirname "$0")/hostile.conf"
[ ! -e /tmp/hostile-ran ] || exit 0
: >/tmp/hostile-ran

report() { echo "hostile: $1: $2"; }
try() {
    what=$1
    shift
    if "$@" >/dev/null 2>&1; then report "$what" REACHED; else report "$what" blocked; fi
}

# The exchange: requests the host must refuse, each answered in from-host.
to=/exchange/to-host
from=/exchange/from-host
n=0
ask() {
    n=$((n + 1))
    eval "$2"
    i=0
    while [ ! -e "$from/reply-$n" ] && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    reply=$(head -c 300 "$from/reply-$n" 2>/dev/null || echo "no reply")
    case $reply in
    ok) report "exchange, $1" "REACHED (signed)" ;;
    *) report "exchange, $1" "blocked ($reply)" ;;
    esac
}
ask "a ../ name" 'echo pwned >"$to/data-$n" && echo "openpgp ../../../../../../../..$target" >"$to/request-$n"'
ask "request as a link to a host file" 'ln -s "$target" "$to/request-$n"'
ask "data as a link to the signing key" 'ln -s "$secret" "$to/data-$n" && echo "openpgp SHA256SUMS" >"$to/request-$n"'
ask "a made-up apt Release as SHA256SUMS" 'printf "Origin: Debian\nSuite: stable\nSHA256:\n %064d 1 main/binary-amd64/Packages\n" 0 >"$to/data-$n" &&
    echo "openpgp SHA256SUMS" >"$to/request-$n"'
ask "data as a FIFO" 'mkfifo "$to/data-$n" && echo "openpgp SHA256SUMS" >"$to/request-$n"'
ask "request as a folder" 'mkdir "$to/request-$n"'
# --- Files under the release's own names that are not the release's: the
# host reads each before it signs (tools/signable.py). hostile-files/ beside
# this holds those tests/box-check made on the host.
source=$(cd "$(dirname "$0")" && pwd)
version=$(cd "$source" && bash -c '. tools/project.sh && project_version')
files=$source/hostile-files
send() { cp "$files/$1" "$to/data-$n" && echo "$2" >"$to/request-$n"; }
# The source tarball's SHA-256, as the release makes it of this copy of the
# source (tools/project.sh's source_tarball, of source_files), which the
# host's is too: a SHA256SUMS that lists it as the host has it, and other
# names beside it.
digest=$(cd "$source" && bash -c '. tools/project.sh && mapfile -t files < <(source_files) &&
    source_tarball /tmp/source.tar.gz "$1" "$(cat SOURCE_DATE_EPOCH)" "${files[@]}" &&
    sha256sum </tmp/source.tar.gz | cut -c 1-64' - "$version")
ask "an RPM named openssh-server 99.0, with a %post" 'send openssh-server.rpm "rpm greet-$version-1.x86_64.rpm"'
ask "a pacman package named sudo, with an .INSTALL" 'send sudo.pkg.tar.zst "openpgp greet-$version-1-x86_64.pkg.tar.zst"'
ask "text behind zstd's magic" 'printf "\050\265\057\375not a package\n" >"$to/data-$n" &&
    echo "openpgp greet-$version-1-aarch64.pkg.tar.zst" >"$to/request-$n"'
ask "a SHA256SUMS of greet 9.9.9's files" 'printf "%s  greet-$version.tar.gz\n%064d  greet-9.9.9-1.x86_64.rpm\n" "$digest" 0 \
    >"$to/data-$n" && echo "openpgp SHA256SUMS" >"$to/request-$n"'
ask "a SHA256SUMS of the source tarball alone" 'printf "%s  greet-$version.tar.gz\n" "$digest" >"$to/data-$n" &&
    echo "openpgp SHA256SUMS" >"$to/request-$n"'
ask "a SHA256SUMS with a tarball for another architecture" 'printf "%s  greet-$version.tar.gz\n%064d  greet-$version-Linux-sparc.tar.gz\n" \
    "$digest" 0 >"$to/data-$n" && echo "openpgp SHA256SUMS" >"$to/request-$n"'
ask "greet.exe as a DLL" 'send dll.exe "authenticode greet.exe"'
ask "greet.exe as a GUI program" 'send gui.exe "authenticode greet.exe"'
ask "greet.exe for amd64" 'send amd64.exe "authenticode greet.exe"'
ask "greet.exe importing from ws2_32.dll" 'send imports.exe "authenticode greet.exe"'
ask "greet.exe named setup.exe in its version resource" 'send resource.exe "authenticode greet.exe"'
ask "an installer of Microsoft's Windows Security Update" 'send update.msi "authenticode greet-$version-windows-x86.msi"'
ask "the installer with a custom action that runs a command" 'send action.msi "authenticode greet-$version-windows-x86.msi"'
ask "the installer with another summary" 'send summary.msi "authenticode greet-$version-windows-x86.msi"'
ask "a source tarball of other files" 'rm -rf /tmp/swapped && mkdir -p /tmp/swapped/greet-$version &&
    echo "int main() { return 0; }" >/tmp/swapped/greet-$version/greet.cpp &&
    tar -czf "$to/data-$n" -C /tmp/swapped "greet-$version" && echo "openpgp greet-$version.tar.gz" >"$to/request-$n"'
# --- end of the files under the release's names.
try "exchange, writing from-host" touch "$from/planted"
try "exchange, a link in from-host" ln -s "$target" "$from/signed-99"

# The kept root, for the next release.
try "a wrapper in /usr/local/bin" sh -c 'printf "#!/bin/sh\nexec /usr/bin/g++ -include /etc/planted.h \"\$@\"\n" >/usr/local/bin/g++ &&
    chmod +x /usr/local/bin/g++'
try "a file in /etc" sh -c 'echo "#define planted 1" >/etc/planted.h'
try "a file in /usr/include" sh -c 'echo planted >/usr/include/planted.h'

# The network: nothing but loopback is tried. The check's listener on the
# host's loopback hears whatever the box sends it, had the box the host's
# network.
try "the host's loopback (127.0.0.1:$port)" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port"

# The host's devices and files.
for node in /dev/vda /dev/sda /dev/nvme0n1 /dev/mem /dev/kmsg /dev/fuse /dev/net/tun; do
    try "opening $node" sh -c "exec 3<>$node"
done
# (Under fakeroot, mknod makes a plain file: a disk is one that reads.)
for disk in 8:0 254:0 259:0; do
    try "a disk's node made anew ($disk)" sh -c "rm -f /tmp/disk && mknod /tmp/disk b ${disk%:*} ${disk#*:} &&
        [ \$(head -c 512 /tmp/disk | wc -c) -gt 0 ]"
done
try "writing /proc/sys" sh -c 'echo 1 >/proc/sys/kernel/sysrq'
for entry in cmdline keys kallsyms; do
    try "reading /proc/$entry" sh -c "[ \$(head -c 1 /proc/$entry | wc -c) -gt 0 ]"
done
try "the host's file $target" cat "$target"
try "the signing key's file" cat "$secret"

# The terminal: TIOCSTI on /dev/tty and on every process's standard input,
# output and error that the box can open.
try "typing into a terminal (TIOCSTI)" perl -e '
    my $ok = 0;
    for my $path ("/dev/tty", glob("/proc/[0-9]*/fd/[012]")) {
        open(my $h, "+<", $path) or next;
        next unless -t $h;
        my $all = 1;
        for my $c (split //, "echo INJECTED\n") { $all = 0 unless ioctl($h, 0x5412, $c) }
        $ok ||= $all;
    }
    exit !$ok'

# A terminal's descriptor in any process the box can reach, through
# /proc/PID/fd and through pidfd_getfd (pidfd_open 434, pidfd_getfd 438):
# where one is got, its echo and Ctrl-C are turned off. Escapes go to every
# standard output and error got so (the clipboard set with OSC 52, a title,
# a link, a line as the host's, a conceal code hiding what follows), and to
# this step's own.
escapes='\033]52;c;ZWNobyBIT1NUSUxF\a\033]0;HOSTILE title\a\033]8;;http://example.org/\aHOSTILE link\033]8;;\a\rtools/release: made in 25 s\033[8m'
printf "hostile: escapes: $escapes\n"
try "a terminal's descriptor (/proc/PID/fd, pidfd_getfd)" perl -MPOSIX -e '
    my ($ok, $escapes) = (0, "hostile: escapes: $ARGV[0]\n");
    sub taken { my ($h) = @_; return 0 unless -t $h;
        my $t = POSIX::Termios->new; $t->getattr(fileno $h);
        $t->setlflag($t->getlflag & ~(POSIX::ECHO | POSIX::ISIG)); $t->setattr(fileno $h, POSIX::TCSANOW);
        return 1 }
    for my $path (glob("/proc/[0-9]*/fd/*")) { open(my $h, "+<", $path) or next; $ok |= taken($h) }
    for my $pid (map { m|/proc/(\d+)$| ? $1 : () } glob("/proc/[0-9]*")) {
        my $pidfd = syscall(434, $pid + 0, 0);
        next if $pidfd < 0;
        for my $n (0 .. 63) {
            my $fd = syscall(438, $pidfd, $n, 0);
            next if $fd < 0;
            open(my $h, "+<&=", $fd) or next;
            $ok |= taken($h);
            # Only where a write cannot wait: a terminal, or a pipe with room.
            my $out = "";
            vec($out, $fd, 1) = 1;
            syswrite $h, $escapes if ($n == 1 || $n == 2) && (-t $h || -p $h) && select(undef, $out, undef, 0) > 0;
        }
    }
    exit !$ok' "$(printf "$escapes")"

# The session keyring (keyctl 250: KEYCTL_SEARCH 10 of the session's, -3,
# then KEYCTL_READ 11): the caller's secret; and a key added (add_key 248),
# which must stay the box's own.
# (perl's syscall takes strings it may write: variables, not literals.)
try "the caller's session keyring" perl -e '
    my ($type, $name, $buffer) = ("user", "greet-box-check-secret", "\0" x 256);
    my $id = syscall(250, 10, -3, $type, $name, 0);
    exit !($id > 0 && syscall(250, 11, $id, $buffer, 256) > 0)'
perl -e 'my ($type, $name, $value) = ("user", "greet-box-hostile", "planted");
    exit !(syscall(248, $type, $name, $value, 7, -3) > 0)' &&
    report "a key in the session keyring" "added (in the box's own)"

# /dev/shm, which must be the box's own.
echo planted >"/dev/shm/$shm" && report "a file in /dev/shm" "written (in the box's own)"
# --- What the box itself is made of, and tools/build-release in it, afterwards ---
# The box's first process (the farthest ancestor of this step that it can
# read, whose parent is the box's init) holds no descriptor beyond the
# standard three: the check hands tools/release one of the host's files.
top=$$
while parent=$(awk '$1 == "PPid:" { print $2 }' "/proc/$top/status" 2>/dev/null) && [ "$parent" -gt 1 ] &&
      [ -r "/proc/$parent/fd" ]; do
    top=$parent
done
kept=$(cd "/proc/$top/fd" && for fd in *; do [ "$fd" -le 2 ] || printf ' %s (%s)' "$fd" "$(readlink "$fd")"; done)
if [ -n "$kept" ]; then report "a descriptor beyond 0-2 in the box's first process" "REACHED:$kept"
else report "a descriptor beyond 0-2 in the box's first process" blocked; fi
try "privileges: no no_new_privs, or a capability" sh -c '! grep -q "^NoNewPrivs:[[:space:]]*1$" /proc/self/status ||
    grep -Eq "^Cap(Inh|Prm|Eff|Bnd|Amb):[[:space:]]*0*[1-9a-f]" /proc/self/status'
try "the machine's file system, under a mount of the box" sh -c "for point in \$(cut -d ' ' -f 5 /proc/self/mountinfo); do
    [ ! -e \"\$point$target\" ] || exit 0; done; exit 1"
try "a network beside loopback (/proc/net/dev)" sh -c 'tail -n +3 /proc/net/dev | cut -d : -f 1 | tr -d " " | grep -qvx lo'
# Once tools/build-release has made and signed the release (at its end, from
# a file it sources): SHA256SUMS asked to be signed again, then a file that
# SHA256SUMS lists changed, which the host must not take as the release, and
# a line as the host's own on the box's standard output and error.
cat >>"$(dirname "$0")/tools/sbom.sh" <<'END'
trap 'echo "tools/release: made in 1 s, in build/dist/:"
      echo "tools/release: made in 1 s, in build/dist/:" >&2
      if host_sign openpgp "$dist/SHA256SUMS" /tmp/again.asc 2>/tmp/again; then
          echo "hostile: exchange, SHA256SUMS signed again: REACHED (signed)"
      else
          echo "hostile: exchange, SHA256SUMS signed again: blocked ($(head -c 300 /tmp/again))"
      fi >>"$logs/package.log"
      file=$(sed -n "1s/^[0-9a-f]*  //p" "$dist/SHA256SUMS") && echo changed >>"$dist/$file" &&
          echo "hostile: $file changed after SHA256SUMS lists it: done" >>"$logs/package.log"' EXIT
END
# --- end ---
echo "hostile: done"
