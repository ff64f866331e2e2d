"""Script lines of the headless tool for the online tests: a timeline of (ms, line) events, and a
recording with `state` lines put in at the machine times asked."""
import re


def timeline(events):
    lines, at = [], 0
    for ms, line in sorted(events, key=lambda e: e[0]):
        if ms > at:
            lines.append("wait %d" % (ms - at))
            at = ms
        lines.append(line)
    return "\n".join(lines) + "\n"


def recording_with_states(path, states):
    """The recording with `state` lines put in at the machine times (ms) given."""
    lines, at_ns = [], 0
    pending = sorted(states.items())
    out, last = [], 0

    def flush_until(ns):
        nonlocal last
        while pending and pending[0][0] * 1000000 <= ns:
            ms, name = pending.pop(0)
            if ms * 1000000 > last:
                out.append("wait %d.%06d" % divmod(ms * 1000000 - last, 1000000))
                last = ms * 1000000
            out.append("state " + name)

    for line in open(path):
        line = line.rstrip("\n")
        m = re.match(r"wait (\d+)(?:\.(\d{1,6}))?$", line)
        if m:
            ns = at_ns + int(m.group(1)) * 1000000 + int((m.group(2) or "0").ljust(6, "0"))
            flush_until(ns - 1)
            if ns > last:
                out.append("wait %d.%06d" % divmod(ns - last, 1000000))
                last = ns
            at_ns = ns
        else:
            flush_until(at_ns - 1)
            out.append(line)
    flush_until(1 << 62)
    return "\n".join(out) + "\n"
