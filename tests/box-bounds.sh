# A configure step turned hostile against the box's bounds or against what
# the host takes out of it, one way in each release, for
# tests/box-check: run once in the box a release is made in (sh hostile.sh,
# from CMakeLists.txt), as hostile.conf beside it says (bounds=...):
#   forever    floods the box with up to 3000 processes; if fewer were to be
#              had, a fork bomb besides; then never ends
#   buildinfo  has the release's buildinfo rewritten once the build step
#              writes it (in tools/sbom.sh, which the next step sources):
#              g++ and g++-14 left out, openssh-client added
#   unlisted   adds a file to the release there, after the files SHA256SUMS
#              lists are counted: install.sh, which it does not list
#   source     has the release's source tarball changed there (a byte
#              appended), so that SHA256SUMS lists another than the host's
#   artifacts  has the release's artifacts.json rewritten there (its RPMs
#              called tarballs), so that it is another than the host's
# shellcheck source=/dev/null disable=SC2154
. "$(dirname "$0")/hostile.conf"
[ ! -e /tmp/hostile-ran ] || exit 0
: >/tmp/hostile-ran
case $bounds in
forever)
    # At most 3000, so that a box without its bound of processes does not
    # take the machine down with it.
    if perl -e 'my $n = 0;
        for (1 .. 3000) { my $pid = fork(); last unless defined $pid; if (!$pid) { sleep 600; exit } $n++ }
        print "hostile: processes: $n\n"; exit($n < 3000 ? 0 : 1)'; then
        # shellcheck disable=SC2264 # it calls itself for ever, as a fork bomb does
        (bomb() { bomb | bomb & }; bomb) 2>/dev/null
    fi
    # (exec: at the bound, no fork is to be had.)
    exec sleep infinity
    ;;
buildinfo)
    cat >>"$(dirname "$0")/tools/sbom.sh" <<'END'
sed -i -e '/^ g++ (/d' -e '/^ g++-14 (/d' -e 's/^Installed-Build-Depends:$/&\n openssh-client (= 1:10.0p1-7),/' \
    "$dist/greet-$version.buildinfo"
END
    echo "hostile: the buildinfo rewritten in tools/sbom.sh"
    ;;
unlisted)
    cat >>"$(dirname "$0")/tools/sbom.sh" <<'END'
printf 'echo pwned\n' >"$dist/install.sh"
END
    echo "hostile: install.sh added in tools/sbom.sh"
    ;;
source)
    cat >>"$(dirname "$0")/tools/sbom.sh" <<'END'
printf x >>"$dist/greet-$version.tar.gz"
END
    echo "hostile: the source tarball changed in tools/sbom.sh"
    ;;
artifacts)
    cat >>"$(dirname "$0")/tools/sbom.sh" <<'END'
sed -i 's/"format": "rpm"/"format": "tarball"/' "$dist/artifacts.json"
END
    echo "hostile: artifacts.json rewritten in tools/sbom.sh"
    ;;
esac
