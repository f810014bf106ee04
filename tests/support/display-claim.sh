# Sourced by run-isolated and own-xvfb: claims X display numbers for the tests' servers.
#
# The display number is chosen here, not by Xvfb -displayfd: -displayfd takes no lock file and
# finds a free number by its listening socket alone, whose abstract name is private to a
# network namespace, so servers in private networks all took :0 at once and compiled their
# keymaps into the same shared server-0.xkm (a keymap that fails to compile stops the server).
# A number is ours while we hold a flock on /tmp/.velor-test-display-N.lock (Xvfb inherits it,
# so the number stays taken while the server runs even if this script is killed) and the X
# lock file /tmp/.XN-lock names us, which keeps other X servers off it too; numbers start at
# 100, above those that servers picking their own number take first.
display_lock_fd=""
display_lock=""
release_display() {
  [ -n "$display_lock" ] && rm -f "$display_lock"
  [ -n "$display_lock_fd" ] && exec {display_lock_fd}>&-
  display_lock=""
  display_lock_fd=""
}
claim_display() { # claim_display FIRST: sets display to a claimed number >= FIRST
  local n pid tmp
  for ((n = $1; n < 1100; n++)); do
    exec {display_lock_fd}>>"/tmp/.velor-test-display-$n.lock" || continue
    if flock -n "$display_lock_fd"; then
      # A lock whose process is gone is stale (a run that was killed).
      if [ -e "/tmp/.X$n-lock" ]; then
        read -r pid <"/tmp/.X$n-lock" 2>/dev/null || pid=""
        if [ -n "$pid" ] && [ ! -d "/proc/$pid" ]; then rm -f "/tmp/.X$n-lock"; fi
      fi
      tmp="/tmp/.tX$n-lock.$$"
      printf '%10d\n' "$$" >"$tmp" && ln "$tmp" "/tmp/.X$n-lock" 2>/dev/null
      local linked=$?
      rm -f "$tmp"
      if [ "$linked" -eq 0 ]; then
        display_lock="/tmp/.X$n-lock"
        display=$n
        return 0
      fi
    fi
    exec {display_lock_fd}>&-
    display_lock_fd=""
  done
  return 1
}
