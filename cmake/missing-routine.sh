#!/bin/sh
# Run by the linker for each name an image calls that nothing defines:
#   missing-routine.sh NM LIBC-ARCHIVE undefined-symbol NAME
# Says what the robot's C library offers, and where the runtime's own calls
# are; for the usual C names, what to use on the robot instead.
nm=$1 libc=$2 kind=$3 name=$4
[ "$kind" = undefined-symbol ] || exit 0
exec >&2 # the linker shows only what goes to standard error
offered=$("$nm" --defined-only -g "$libc" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u | tr '\n' ' ')
echo "robot image: '$name' is in neither the runtime nor its C library."
case "$name" in
printf|vprintf|puts|putchar|fputs|fprintf|vfprintf)
    hint="text goes to the remote's screen with DrawText, into the log with Log, into a buffer with snprintf" ;;
sprintf|vsprintf)
    hint="snprintf and vsnprintf take the buffer's size and never write past it" ;;
malloc|calloc|realloc|free|_Zn[wa]j|_Zd[la]Pv*|_Znwj*|_Znaj*)
    hint="no heap: use arrays of a fixed size" ;;
fopen|fclose|fread|fwrite|fseek|fflush|remove)
    hint="files on the card: OpenFile, ReadFile, WriteFile, SeekFile, CloseFile, CreateFile, DeleteFile" ;;
exit|abort|_exit|atexit)
    hint="an application ends by returning false from Run" ;;
sleep|usleep|nanosleep|time|clock)
    hint="Sleep waits, ResetTimer and ReadTimer measure time" ;;
__cxa_*|__gxx_personality*|_Unwind_*|__dynamic_cast|_ZTI*|_ZTV*)
    hint="the image is built without exceptions, RTTI and guarded statics" ;;
*) hint="" ;;
esac
[ -n "$hint" ] && echo "  On the robot: $hint."
echo "  The C library offers: $offered"
echo "  The runtime's own calls are declared in stdh.h (the reference: make docs in the SDK)."
