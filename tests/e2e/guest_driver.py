#!/usr/bin/env python3
# A player for the end-to-end runs: drives the program's own car with the mouse (x steers, left button throttle,
# right button brake) along the path its AI cars drove, as read from the DiDiv probe's text file. It knows nothing of
# the track: the AI cars' positions make the line, a point some metres ahead on it is steered for (pure pursuit), and
# the speed is held to a part of what the AI drove there, so a slow machine with late probe lines still keeps up.
# The mouse's steering must be linear (the setting "Mouse Non Linear 0"). A car that stands stuck (against a wall,
# in a gravel trap) is reset with the player's reset key, which the host must allow.
# Ends when the car finishes its laps (exit 0), or after the time limit or when the program stops answering (exit 1).
# Usage: guest_driver.py <probe file> <own id> <AI ids, comma-separated> <window> <width> <height> <laps> <seconds>
#        [<log file>]
import math
import subprocess
import sys
import time

TICK = 0.05          # s between looks at the probe file
POINT_SPACING = 1.0  # m between the points kept of an AI car's path
WHEELBASE = 2.5      # m, about the car's
FULL_LOCK = 0.61     # rad of front wheel angle at the window's edge (a road car's 35 degrees of lock)
STEER_GAIN = 0.4     # of the pure-pursuit wheel angle: the probe's lines come late on a slow machine, and
                     # a full answer to a stale position overshoots the bend
SPEED_SHARE = 0.8    # of the AI's speed on the stretch ahead
TOP_SPEED = 30.0     # m/s, well below the AI cars' 45 on a straight
LOW_SPEED = 6.0      # m/s, the least speed aimed for
WIDE = 6.0           # m off the path: slow down to find it again
STUCK_SECONDS = 4.0  # standing this long while wanting to go: the reset key
SEARCH_BACK, SEARCH_AHEAD = 20, 120  # path points searched around the last nearest one
LOST = 12.0          # m from the path beyond which the whole path is searched


class Car:
    def __init__(self):
        self.ms = -1
        self.x = self.y = self.heading = self.speed = 0.0
        self.laps_plus_one = 0


class Path:
    """The points an AI car drove through, a metre or so apart, each with the speed it had there."""

    def __init__(self):
        self.points = []  # (x, y, speed)

    def add(self, x, y, speed):
        if self.points:
            px, py, _ = self.points[-1]
            if math.hypot(x - px, y - py) < POINT_SPACING:
                return
        self.points.append((x, y, speed))

    def nearest(self, x, y, around):
        """The index of the point nearest (x, y): near `around` when the car is close to that stretch."""
        n = len(self.points)
        if n == 0:
            return -1, float("inf")
        best, best_d = -1, float("inf")
        if around >= 0:
            for i in range(max(0, around - SEARCH_BACK), min(n, around + SEARCH_AHEAD)):
                d = math.hypot(self.points[i][0] - x, self.points[i][1] - y)
                if d < best_d:
                    best, best_d = i, d
            if best_d <= LOST:
                return best, best_d
        for i in range(n):
            d = math.hypot(self.points[i][0] - x, self.points[i][1] - y)
            if d < best_d:
                best, best_d = i, d
        return best, best_d

    def ahead(self, start, distance):
        """The first index at least `distance` metres along the path from `start`; -1 when the path is shorter."""
        walked = 0.0
        for i in range(start + 1, len(self.points)):
            a, b = self.points[i - 1], self.points[i]
            walked += math.hypot(b[0] - a[0], b[1] - a[1])
            if walked >= distance:
                return i
        return -1

    def slowest(self, start, end):
        return min(p[2] for p in self.points[start:end + 1])


class Mouse:
    """The player's hand: one xdotool call for each change of the pointer or a button."""

    def __init__(self, window, width, height):
        self.window, self.width, self.height = window, width, height
        self.x = -1
        self.buttons = {1: False, 3: False}

    def set(self, steer, throttle, brake):
        args = []
        x = int(round((max(-1.0, min(1.0, steer)) + 1) / 2 * (self.width - 1)))
        if x != self.x:
            args += ["mousemove", "--window", self.window, str(x), str(self.height // 2)]
            self.x = x
        for button, down in ((1, throttle), (3, brake)):
            if down != self.buttons[button]:
                args += ["mousedown" if down else "mouseup", str(button)]
                self.buttons[button] = down
        if args:
            subprocess.run(["xdotool"] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def release(self):
        self.set(0.0, False, False)

    def press(self, key):
        # Held for longer than a frame of a slow machine.
        subprocess.run(["xdotool", "keydown", key, "sleep", "0.6", "keyup", key], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)


def read_lines(path, offset):
    """Complete lines added to the file since offset, and the new offset."""
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            data = f.read()
    except OSError:
        return [], offset
    end = data.rfind(b"\n")
    if end < 0:
        return [], offset
    return data[:end].decode("utf-8", "replace").split("\n"), offset + end + 1


def main(argv):
    usage = ("usage: guest_driver.py <probe file> <own id> <AI ids, comma-separated> <window> <width> <height> "
             "<laps> <seconds> [<log file>]")
    try:
        if len(argv) not in (9, 10):
            raise ValueError("wrong number of arguments")
        probe_file, own = argv[1], int(argv[2])
        followed = [int(v) for v in argv[3].split(",") if v]
        window, width, height = argv[4], int(argv[5]), int(argv[6])
        laps, seconds = int(argv[7]), float(argv[8])
        if not followed or width <= 0 or height <= 0 or laps <= 0 or seconds <= 0:
            raise ValueError("an empty list of AI cars or a size, lap count or time that is not positive")
    except ValueError as e:
        print("guest_driver: %s\n%s" % (e, usage), file=sys.stderr)
        return 2
    log = open(argv[9], "w") if len(argv) == 10 else None

    paths = {i: Path() for i in followed}
    me = Car()
    offset = 0
    finished = closed = False
    mouse = Mouse(window, width, height)
    deadline = time.monotonic() + seconds
    last_news = time.monotonic()
    following, index = followed[0], -1
    next_log = 0.0
    moving_at = time.monotonic()
    resets = 0
    try:
        while time.monotonic() < deadline and not finished:
            lines, offset = read_lines(probe_file, offset)
            for line in lines:
                f = line.split()
                if len(f) >= 9 and f[0] == "car":
                    car_id = int(f[2])
                    x, y, speed = float(f[6]), float(f[7]), float(f[3])
                    if car_id in paths:
                        paths[car_id].add(x, y, speed)
                    elif car_id == own:
                        me.ms, me.x, me.y, me.speed = int(f[1]), x, y, speed
                        me.heading, me.laps_plus_one = float(f[8]), int(f[5])
                        last_news = time.monotonic()
                elif len(f) >= 3 and f[0] == "finish" and int(f[1]) == own and int(f[2]) >= laps:
                    finished = True
                elif f and f[0] == "closed":
                    closed = True
            if finished or closed:
                break
            if me.ms < 0:
                time.sleep(TICK)
                continue
            if time.monotonic() - last_news > 20:
                print("guest_driver: the probe has said nothing of the car for 20 s", file=sys.stderr)
                break

            # The stretch ahead on the path of the car followed; another AI car's path when it does not reach.
            look = 7.0 + 0.5 * me.speed
            target = -1
            for candidate in [following] + [i for i in followed if i != following]:
                path = paths[candidate]
                near, off = path.nearest(me.x, me.y, index if candidate == following else -1)
                if near < 0 or off > 3 * LOST:
                    continue
                target = path.ahead(near, look)
                if target >= 0:
                    if candidate != following:
                        following = candidate
                    index = near
                    break
            forward = (-math.sin(me.heading), math.cos(me.heading))
            right = (math.cos(me.heading), math.sin(me.heading))
            if target >= 0:
                path = paths[following]
                tx, ty, _ = path.points[target]
                dx, dy = tx - me.x, ty - me.y
                alpha = math.atan2(dx * right[0] + dy * right[1], dx * forward[0] + dy * forward[1])
                wheel = math.atan(2 * WHEELBASE * math.sin(alpha) / max(look, 1.0))
                steer = STEER_GAIN * wheel / FULL_LOCK
                brake_in = index + max(1, int((8.0 + 1.5 * me.speed) / POINT_SPACING))
                wanted = SPEED_SHARE * path.slowest(index, min(len(path.points) - 1, brake_in))
                # Slower while the path bends away ahead or the car has left it.
                if abs(alpha) > 0.4:
                    wanted *= max(0.0, 1.0 - 0.8 * (abs(alpha) - 0.4))
                if off > WIDE:
                    wanted = min(wanted, 10.0)
                wanted = max(LOW_SPEED, min(TOP_SPEED, wanted))
            else:
                # No path ahead yet (the AI cars behind at the start): straight on, slowly.
                steer, wanted, alpha, off = 0.0, LOW_SPEED, 0.0, -1.0
            throttle = me.speed < wanted
            brake = me.speed > wanted + 3.0
            mouse.set(steer, throttle, brake)
            now = time.monotonic()
            if me.speed > 1.5:
                moving_at = now
            elif now - moving_at > STUCK_SECONDS:
                mouse.release()
                mouse.press("space")
                resets += 1
                if log:
                    log.write("reset at %.1f %.1f\n" % (me.x, me.y))
                moving_at = time.monotonic() + 2.0  # the car is put back and starts again

            if log and now >= next_log:
                next_log = now + 1.0
                log.write("ms %d lap %d pos %.1f %.1f hdg %.2f v %.1f want %.1f steer %.2f alpha %.2f follow %d "
                          "index %d off %.1f\n" % (me.ms, me.laps_plus_one, me.x, me.y, me.heading, me.speed, wanted,
                                                  steer, alpha, following, index, off))
                log.flush()
            time.sleep(TICK)
    finally:
        mouse.release()
    if log:
        log.write("%s after %d resets\n" % ("finished" if finished else "gave up", resets))
        log.close()
    return 0 if finished else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
