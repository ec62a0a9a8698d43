#!/usr/bin/env bash
# Builds and starts the RGB console; options go to the program.
KEST_CONSOLE=kesthue exec "$(dirname "$0")/run-kestdesk.sh" "$@"
