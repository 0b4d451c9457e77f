#!/bin/sh
# Compiles the ru_RU.UTF-8 locale into DIR, for programs started with
# LOCPATH=DIR: the tests that run greet.exe in Russian need that locale, which
# the machine may not have generated, for Wine to translate its messages and
# still write UTF-8 to a terminal.
#
#   make-locale.sh DIR
set -eu
dir=$1
if ! command -v localedef >/dev/null || [ ! -f /usr/share/i18n/locales/ru_RU ]; then
    echo "SKIPPED: no locale sources: install Debian's locales"
    exit 0
fi
mkdir -p "$dir"
localedef -i ru_RU -f UTF-8 "$dir/ru_RU.UTF-8" || [ -f "$dir/ru_RU.UTF-8/LC_CTYPE" ]
