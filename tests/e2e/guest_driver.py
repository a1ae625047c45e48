#!/usr/bin/env python3
# A player for the end-to-end runs: drives the program's own car with the mouse (x steers, left button throttle,
# right button brake) along the path its AI cars drove, as read from the DiDiv probe's text file. It knows nothing of
# the track: the AI cars' positions make the line, a point some metres ahead on it is steered for (pure pursuit), and
# the speed is held to a part of what the AI drove there.
# A slow machine draws few frames a second: what the probe says of the car is a frame or two old when it is read,
# and a move of the mouse acts only from the program's next frame on, for a whole frame. The driver therefore steers
# from where the car will be when the move acts (its last known place carried forward along its speed and turning
# for that delay, measured from the spacing of the probe's lines), and keeps the speed low enough that the car does
# not cover more than a few metres in that delay. So it drives at 8 frames a second as at 60, only slower. When the
# program stalls (a busy machine leaves it without the processor for seconds), it catches up on the game time
# afterwards with the controls it last took, so while the news is late the driver brakes.
# The mouse's steering must be linear (the setting "Mouse Non Linear 0"). A car that stands stuck (against a wall,
# in a gravel trap) is reset with the player's reset key once it is at rest, which the host must allow; a reset car
# stands in neutral, so first gear is chosen again. A reset refused to a car at rest turns the ignition key (its
# engine may have stopped at idle).
# Ends when the car finishes its laps (exit 0), or after the time limit or when the program stops answering (exit 1);
# told to stop (a plain kill) it lets go of the mouse first (exit 3).
# Usage: guest_driver.py <probe file> <own id> <AI ids, comma-separated> <window> <width> <height> <laps> <seconds>
#        [<log file>]
import math
import signal
import subprocess
import sys
import time

TICK = 0.03          # s between looks at the probe file
POINT_SPACING = 1.0  # m between the points kept of an AI car's path
WHEELBASE = 2.5      # m, about the car's
FULL_LOCK = 0.61     # rad of front wheel angle at the window's edge (a road car's 35 degrees of lock)
STEER_GAIN = 0.6     # of the pure-pursuit wheel angle: a full answer overshoots the bend the car is already in
SPEED_SHARE = 0.8    # of the AI's speed on the stretch ahead
TOP_SPEED = 30.0     # m/s, well below the AI cars' 45 on a straight
LOW_SPEED = 5.0      # m/s, the least speed aimed for
DELAY_METRES = 7.0   # the most the car may cover between what is known of it and the mouse's move acting
LATE = 4.0           # lines this many spacings late: the program stalls, and the driver brakes
LONGEST_AHEAD = 0.6  # s the car's place is carried forward at most
WIDE = 6.0           # m off the path: slow down to find it again
STUCK_SECONDS = 4.0  # standing this long while wanting to go: the car is stuck
REST_SPEED = 0.3     # m/s: a car this slow is at rest, as a reset needs
RESET_WAIT = 6.0     # s for a reset to put the car back before it is asked again
SEARCH_BACK, SEARCH_AHEAD = 20, 120  # path points searched around the last nearest one
LOST = 12.0          # m from the path beyond which the whole path is searched


class Car:
    """The own car as the probe last told it, and how late that news is."""

    def __init__(self):
        self.ms = -1
        self.x = self.y = self.heading = self.speed = 0.0
        self.turning = 0.0       # rad/s, from the last two lines
        self.spacing = 0.1       # s between the probe's lines of the car
        self.read_at = 0.0       # monotonic time the last line was read
        self.laps_plus_one = 0

    def update(self, ms, x, y, speed, heading, laps_plus_one, now):
        if self.ms >= 0 and ms > self.ms:
            dt = (ms - self.ms) / 1000.0
            turn = math.remainder(heading - self.heading, 2 * math.pi)
            self.turning = turn / dt
            self.spacing = 0.8 * self.spacing + 0.2 * min(dt, 1.0)
        self.ms, self.x, self.y, self.speed, self.heading = ms, x, y, speed, heading
        self.laps_plus_one, self.read_at = laps_plus_one, now

    def delay(self, now):
        """Seconds from the news to the mouse's move acting: its age, and a frame and a half more."""
        return min(LONGEST_AHEAD, (now - self.read_at) + 0.03 + 1.5 * self.spacing)

    def usual_delay(self):
        """The delay of news that comes in time: a line's spacing of age, and a frame and a half more."""
        return 0.03 + 2.5 * self.spacing

    def late(self, now):
        return now - self.read_at > max(0.3, LATE * self.spacing)

    def ahead(self, seconds):
        """Where the car will be and how it will face after that many seconds of going on as it goes."""
        heading = self.heading + self.turning * seconds
        middle = self.heading + self.turning * seconds / 2
        distance = self.speed * seconds
        return self.x - math.sin(middle) * distance, self.y + math.cos(middle) * distance, heading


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
    """The player's hand: one xdotool call for each change of the pointer, a button or a key."""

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

    def tap(self, key):
        """A key pressed and let go; the program sees every tap, however short."""
        subprocess.run(["xdotool", "key", key], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


class Driver:
    """Where to steer and how fast to go, from the AI cars' paths and the own car."""

    def __init__(self, followed):
        self.paths = {i: Path() for i in followed}
        self.following, self.index = followed[0], -1

    def target(self, x, y, look):
        """A point `look` metres ahead on the path of the car followed (another AI car's when it does not reach),
        and how far off the path (x, y) lies; None when no path reaches so far yet."""
        for candidate in [self.following] + [i for i in self.paths if i != self.following]:
            path = self.paths[candidate]
            near, off = path.nearest(x, y, self.index if candidate == self.following else -1)
            if near < 0 or off > 3 * LOST:
                continue
            target = path.ahead(near, look)
            if target >= 0:
                self.following, self.index = candidate, near
                return path, target, off
        return None

    def controls(self, car, delay):
        """Steering (-1..1 of the window), the speed wanted, and the angle to the point and distance off the path."""
        x, y, heading = car.ahead(delay)
        usual = car.usual_delay()
        look = 7.0 + 0.5 * car.speed
        found = self.target(x, y, look)
        if found is None:
            # No path ahead yet (the AI cars behind at the start): straight on, slowly.
            return 0.0, LOW_SPEED, 0.0, -1.0
        path, target, off = found
        tx, ty, _ = path.points[target]
        dx, dy = tx - x, ty - y
        forward = (-math.sin(heading), math.cos(heading))
        right = (math.cos(heading), math.sin(heading))
        alpha = math.atan2(dx * right[0] + dy * right[1], dx * forward[0] + dy * forward[1])
        wheel = math.atan(2 * WHEELBASE * math.sin(alpha) / max(look, 1.0))
        brake_in = self.index + max(1, int((8.0 + 1.5 * car.speed) / POINT_SPACING))
        wanted = SPEED_SHARE * path.slowest(self.index, min(len(path.points) - 1, brake_in))
        # Slower while the path bends away ahead or the car has left it, and as slow as the delay asks.
        if abs(alpha) > 0.4:
            wanted *= max(0.0, 1.0 - 0.8 * (abs(alpha) - 0.4))
        if off > WIDE:
            wanted = min(wanted, 10.0)
        wanted = max(LOW_SPEED, min(TOP_SPEED, DELAY_METRES / max(usual, 0.05), wanted))
        return STEER_GAIN * wheel / FULL_LOCK, wanted, alpha, off


class Rescue:
    """A car standing stuck is put back with the reset key once at rest, and given first gear again."""

    def __init__(self, mouse, log):
        self.mouse, self.log = mouse, log
        self.moving_at = time.monotonic()
        self.asked_at = -1.0
        self.asked_from = (0.0, 0.0, 0.0)
        self.resets = 0

    def put_back(self, car):
        """The car stands elsewhere, or faces another way, than when the reset was asked (a car put back faces
        along the road, sometimes on the very spot it stood on)."""
        x, y, heading = self.asked_from
        turned = abs(math.remainder(car.heading - heading, 2 * math.pi))
        return math.hypot(car.x - x, car.y - y) > 1.0 or turned > 0.2

    def busy(self, car, now):
        """True while the car is being rescued (the driver keeps its hands off)."""
        if self.asked_at >= 0:
            if self.put_back(car):
                self.mouse.tap("s")  # put back: first gear again
                self.resets += 1
                self.note("put back at %.1f %.1f" % (car.x, car.y))
                self.asked_at, self.moving_at = -1.0, now
                return False
            if now - self.asked_at < RESET_WAIT:
                return True
            # Refused (not at rest, or the spot taken): later again. A car that stands this long may have its
            # engine off (an engine left at idle long enough stops, and the hint then asks for the ignition key):
            # the key toggles it, so the next refusal starts it should this one have stopped a running engine.
            self.mouse.tap("i")
            self.note("reset refused: ignition key")
            self.asked_at, self.moving_at = -1.0, now
            return False
        if car.speed > 1.5:
            self.moving_at = now
            return False
        if now - self.moving_at < STUCK_SECONDS:
            return False
        self.mouse.release()
        if car.speed <= REST_SPEED:
            self.mouse.tap("space")
            self.asked_at, self.asked_from = now, (car.x, car.y, car.heading)
            self.note("reset asked at %.1f %.1f" % (car.x, car.y))
        return True

    def note(self, text):
        if self.log:
            self.log.write(text + "\n")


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


def take_news(lines, own, laps, car, driver, now):
    """The probe's new lines: the own car's state, the AI cars' paths. 'finished', 'closed' or None."""
    for line in lines:
        f = line.split()
        if len(f) >= 9 and f[0] == "car":
            car_id = int(f[2])
            x, y, speed = float(f[6]), float(f[7]), float(f[3])
            if car_id in driver.paths:
                driver.paths[car_id].add(x, y, speed)
            elif car_id == own:
                car.update(int(f[1]), x, y, speed, float(f[8]), int(f[5]), now)
        elif len(f) >= 3 and f[0] == "finish" and int(f[1]) == own and int(f[2]) >= laps:
            return "finished"
        elif f and f[0] == "closed":
            return "closed"
    return None


def parse(argv):
    usage = ("usage: guest_driver.py <probe file> <own id> <AI ids, comma-separated> <window> <width> <height> "
             "<laps> <seconds> [<log file>]")
    try:
        if len(argv) not in (9, 10):
            raise ValueError("wrong number of arguments")
        followed = [int(v) for v in argv[3].split(",") if v]
        width, height, laps, seconds = int(argv[5]), int(argv[6]), int(argv[7]), float(argv[8])
        if not followed or width <= 0 or height <= 0 or laps <= 0 or seconds <= 0:
            raise ValueError("an empty list of AI cars or a size, lap count or time that is not positive")
        return argv[1], int(argv[2]), followed, argv[4], width, height, laps, seconds
    except ValueError as e:
        print("guest_driver: %s\n%s" % (e, usage), file=sys.stderr)
        return None


def drive(probe_file, own, laps, seconds, car, driver, mouse, rescue, log):
    """The loop of looking and steering; True once the car has finished its laps."""
    offset, next_log = 0, 0.0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        now = time.monotonic()
        lines, offset = read_lines(probe_file, offset)
        news = take_news(lines, own, laps, car, driver, now)
        if news:
            return news == "finished"
        if car.ms >= 0 and now - car.read_at > 20:
            print("guest_driver: the probe has said nothing of the car for 20 s", file=sys.stderr)
            return False
        if car.ms >= 0 and not rescue.busy(car, now):
            delay = car.delay(now)
            steer, wanted, alpha, off = driver.controls(car, delay)
            if car.late(now):
                mouse.set(steer, False, car.speed > 1.0)
            else:
                mouse.set(steer, car.speed < wanted, car.speed > wanted + 3.0)
            if log and now >= next_log:
                next_log = now + 1.0
                log.write("ms %d lap %d pos %.1f %.1f hdg %.2f v %.1f want %.1f steer %.2f alpha %.2f follow %d "
                          "index %d off %.1f delay %.2f\n" % (car.ms, car.laps_plus_one, car.x, car.y, car.heading,
                                                              car.speed, wanted, steer, alpha, driver.following,
                                                              driver.index, off, delay))
                log.flush()
        time.sleep(TICK)
    return False


def main(argv):
    args = parse(argv)
    if args is None:
        return 2
    probe_file, own, followed, window, width, height, laps, seconds = args
    log = open(argv[9], "w") if len(argv) == 10 else None
    mouse = Mouse(window, width, height)
    # A kill ends the loop like any exit, so the buttons are let go of on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    rescue = Rescue(mouse, log)
    finished = False
    try:
        finished = drive(probe_file, own, laps, seconds, Car(), Driver(followed), mouse, rescue, log)
    finally:
        mouse.release()
    if log:
        log.write("%s after %d resets\n" % ("finished" if finished else "gave up", rescue.resets))
        log.close()
    return 0 if finished else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
