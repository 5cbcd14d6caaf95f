# Warnings are errors in every build.
set(MBX_WARNINGS -Wall -Wextra -Werror)
