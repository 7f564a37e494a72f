#!/bin/sh
# The job as a user might script it in a BSP directory with cp and sed, for
# the benchmark's comparison: fixed paths, no checks, no durability step.
# With -w, unix2dos gives every file CR LF line ends first, as the Windows
# build writes them (Debian package dos2unix); without it, line ends stay.
set -e
dos=false
[ "${1:-}" = -w ] && dos=true
P='/new/proj/sw/' H='/new/proj/hw/'
for f in settings.bsp create-this-bsp; do
    cp "$f" "$f.bakup"
    if $dos; then unix2dos -q "$f.bakup"; fi
done
sed -e "s#^\(.*<BspGeneratedLocation>\).*[\\\\/]\([^\\\\/<]*\)<.*#\1${P}\2</BspGeneratedLocation>#" \
    -e "s#^\(.*<SopcDesignFile>\).*[\\\\/]\([^\\\\/<]*\)<.*#\1${H}\2</SopcDesignFile>#" \
    settings.bsp.bakup > settings.bsp
sed -e "s#^.*SOPC_DIR=.*#SOPC_DIR=${H}#" -e "s#^.*SOPC_FILE=.*/\(.*\)#SOPC_FILE=${H}\1#" \
    create-this-bsp.bakup > create-this-bsp
