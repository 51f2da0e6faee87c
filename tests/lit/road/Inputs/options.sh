# The option files the application builders write, one line each, CR LF.
printf '%s\r\n' '-Ms -gaLHS -OHjN -l -LcdeGlmNpqsWXy -w137 -w118 -w109 -w141 -w112 -t -err -e' > ascmd.cmd
printf '%s\r\n' '-de0r88349.dsc -M -L -e -N -w8 -err -v' > lkcmd.cmd
printf '%s\r\n' '-f2b32 -de0r88349.dsc -M -w8 -e -err' > lccmd.cmd
