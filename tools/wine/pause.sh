# Sourced by the session's scripts: pause_for SECONDS waits without starting a
# process. A `sleep` is a fork and an exec, and here a loop that looks ten
# times a second with one took a tenth of a core: every session's sound
# control and keeper look for their whole life, and a test run holds many
# sessions at once, which on two cores was time the tests lacked. The read
# waits on a pipe that nobody writes, opened once per shell; a signal ends
# the wait at once (a sleep's would wait for the sleep).
pause_fd=""
pause_for() {
  [ -n "$pause_fd" ] || exec {pause_fd}<> <(:)
  read -r -t "$1" -u "$pause_fd" _ || true
}
