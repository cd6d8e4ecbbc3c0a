# Sourced by the scripts that start Windows programs under Wine.
#
# Wine takes the local zone from TZ as Linux reads it ("Asia/Kolkata",
# ":Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3") and hands TZ on to the
# programs, whose C runtime reads it in its own form ("IST-5:30": three
# letters, the hours west of UTC, perhaps three letters for summer time) and
# takes anything else for UTC. A program's C-runtime local time and kernel32's
# would then differ (the clock's hands against its log). A TZ in the C
# runtime's form means the same to both and stays; any other is not handed on,
# so that Wine and the C runtime both take the machine's zone.

# True when TZ is set and neither side would read it as the other does.
zone_is_linux_form() {
  [ -n "${TZ:-}" ] && ! [[ $TZ =~ ^[A-Za-z]{3}[+-]?[0-9]{1,2}(:[0-5][0-9]){0,2}([A-Za-z]{3})?$ ]]
}

windows_zone_only() {
  if zone_is_linux_form; then unset TZ; fi
}
