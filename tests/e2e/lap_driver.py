#!/usr/bin/env python3
# A player for the end-to-end runs: drives the local car with the mouse as a new player does (the pointer's x
# steers, the left button is the throttle, the right one the brake) along the line the AI cars drove, read from
# the DiDiv probe's text file, until the car has finished its laps. It knows nothing of the track: the AI cars'
# places make the line, a point some metres ahead on it is steered for (pure pursuit), and the speed is what the
# bends ahead allow at a modest sideways pull, below what the AI drives.
# A slow machine draws few frames a second: what the probe says of the car is a frame or two old when it is read,
# and a move of the mouse acts only from the program's next frame on, for a whole frame. The driver steers from
# where the car will be when the move acts (its last known place carried forward along its speed and turning for
# that delay, measured from the spacing of the probe's lines), and keeps the speed low enough that the car covers
# no more than a few metres in that delay. So it drives at 8 frames a second as at 60, only slower. When the program
# stalls (a busy machine leaves it without the processor for seconds), it catches up on the game time afterwards
# with the controls it last took, so while the news is late the driver lets the throttle go.
# Once the car has finished it is braked to a stop and the buttons are let go. Exit 0 then; 1 after the time limit
# or when the program stops answering; 2 for bad arguments.
# Usage: lap_driver.py <probe file> <own id> <AI ids, comma-separated> <window> <width> <height> <laps> <seconds>
#        [<log file>]
import math
import subprocess
import sys
import time

TICK = 0.03            # s between looks at the probe file
POINT_SPACING = 2.0    # m between the points kept of an AI car's path
LONGEST_GAP = 120.0    # m between two of its places beyond which the car was put elsewhere (no curve between)
BEND_SPAN = 6.0        # m on either side of a point over which its bend is measured
WHEELBASE = 2.5        # m, about a road car's
FULL_LOCK = 0.61       # rad of front wheel angle at the window's edge (a road car's 35 degrees of lock)
MOUSE_NON_LINEAR = 0.8  # the program's default "Mouse Non Linear": steering = 0.8 x^3 + 0.2 x of the pointer's x
STEER_GAIN = 0.6       # of the pure-pursuit wheel angle: a full answer overshoots the bend the car is already in
SIDEWAYS = 4.0         # m/s^2 of sideways pull aimed for in a bend, well inside a road car's grip
BRAKING = 3.0          # m/s^2 of slowing planned for before a bend
TOP_SPEED = 24.0       # m/s
LOW_SPEED = 5.0        # m/s, the least speed aimed for
DELAY_METRES = 12.0    # the most the car may cover between what is known of it and the mouse's move acting
LATE = 4.0             # lines this many spacings late: the program stalls
LONGEST_AHEAD = 1.5    # s the car's place is carried forward at most
WIDE = 6.0             # m off the path: slow down to find it again
SEARCH_BACK, SEARCH_AHEAD = 10, 60  # path points searched around the last nearest one
LOST = 12.0            # m from the path beyond which the whole path is searched


class Car:
    """The own car as the probe last told it, and how late that news is."""

    def __init__(self):
        self.ms = -1
        self.x = self.y = self.heading = self.speed = 0.0
        self.turning = 0.0       # rad/s, from the last two lines
        self.speeding = 0.0      # m/s^2, the same
        self.spacing = 0.1       # s between the probe's lines of the car
        self.read_at = 0.0       # monotonic time the last line was read

    def update(self, ms, x, y, speed, heading, now):
        if self.ms >= 0 and ms > self.ms:
            dt = (ms - self.ms) / 1000.0
            self.turning = math.remainder(heading - self.heading, 2 * math.pi) / dt
            self.speeding = (speed - self.speed) / dt
            self.spacing = 0.8 * self.spacing + 0.2 * min(dt, 3.0)
        self.ms, self.x, self.y, self.speed, self.heading, self.read_at = ms, x, y, speed, heading, now

    def delay(self, now):
        """Seconds from the news to the mouse's move acting: its age, and a frame and a half more."""
        return min(LONGEST_AHEAD, (now - self.read_at) + 0.03 + 1.5 * self.spacing)

    def usual_delay(self):
        """The delay of news that comes in time: a line's spacing of age, and a frame and a half more."""
        return 0.03 + 2.5 * self.spacing

    def speed_after(self, seconds):
        """The speed after that many seconds of going on as it goes: a throttle held until the next news acts
        until then."""
        return self.speed + self.speeding * seconds

    def late(self, now):
        return now - self.read_at > max(0.3, LATE * self.spacing)

    def ahead(self, seconds):
        """Where the car will be and how it will face after that many seconds of going on as it goes (heading 0
        faces +y and grows towards -x)."""
        middle = self.heading + self.turning * seconds / 2
        distance = self.speed * seconds
        return (self.x - math.sin(middle) * distance, self.y + math.cos(middle) * distance,
                self.heading + self.turning * seconds)


class Path:
    """The points an AI car drove through, a couple of metres apart, with the distance along them and the speed
    each point's bend allows."""

    def __init__(self):
        self.points = []  # (x, y)
        self.along = []   # m from the first point
        self.limit = []   # m/s the bend at the point allows; None until the points after it are known
        self.settled = 0  # the first point whose bend is not known yet
        self.last = None  # the AI car's last place and heading heard

    def add(self, x, y, heading):
        """An AI car's place and heading as the probe told it. The probe's lines may come tens of metres apart on a
        slow machine: the stretch from the last one is filled with points on the curve that leaves the one place and
        reaches the next along the car's headings there (a cubic Hermite curve), so that the line ahead is followed
        where the car drove and not along the chord."""
        if self.last is not None:
            lx, ly, lh = self.last
            chord = math.hypot(x - lx, y - ly)
            if chord < POINT_SPACING:
                return
            n = max(1, int(chord / POINT_SPACING)) if chord < LONGEST_GAP else 1
            t0 = (-math.sin(lh) * chord, math.cos(lh) * chord)
            t1 = (-math.sin(heading) * chord, math.cos(heading) * chord)
            for k in range(1, n + 1):
                t = k / n
                a, b = 2 * t ** 3 - 3 * t ** 2 + 1, t ** 3 - 2 * t ** 2 + t
                c, d = -2 * t ** 3 + 3 * t ** 2, t ** 3 - t ** 2
                self.append(a * lx + b * t0[0] + c * x + d * t1[0], a * ly + b * t0[1] + c * y + d * t1[1])
        else:
            self.append(x, y)
        self.last = (x, y, heading)

    def append(self, x, y):
        if self.points:
            px, py = self.points[-1]
            self.along.append(self.along[-1] + math.hypot(x - px, y - py))
        else:
            self.along.append(0.0)
        self.points.append((x, y))
        self.limit.append(None)
        self.settle_bends()

    def settle_bends(self):
        """The bend of each point that now has BEND_SPAN metres of path after it: the turn from the stretch before
        it to the one after, over their length."""
        last = len(self.points) - 1
        while self.settled <= last and self.along[last] - self.along[self.settled] >= BEND_SPAN:
            k = self.settled
            before, after = k, k
            while before > 0 and self.along[k] - self.along[before] < BEND_SPAN:
                before -= 1
            while self.along[after] - self.along[k] < BEND_SPAN:
                after += 1
            self.limit[k] = self.bend_speed(before, k, after)
            self.settled += 1

    def bend_speed(self, a, b, c):
        (ax, ay), (bx, by), (cx, cy) = self.points[a], self.points[b], self.points[c]
        span = self.along[c] - self.along[a]
        if a == b or b == c or span <= 0:
            return TOP_SPEED
        turn = abs(math.remainder(math.atan2(cy - by, cx - bx) - math.atan2(by - ay, bx - ax), 2 * math.pi))
        curvature = turn / (span / 2)
        return TOP_SPEED if curvature < 1e-4 else min(TOP_SPEED, math.sqrt(SIDEWAYS / curvature))

    def nearest(self, x, y, around):
        """The index of the point nearest (x, y), near `around` when the car is close to that stretch, and the
        distance to it."""
        n = len(self.points)
        best, best_d = -1, float("inf")
        ranges = [range(max(0, around - SEARCH_BACK), min(n, around + SEARCH_AHEAD))] if around >= 0 else []
        ranges.append(range(n))
        for r in ranges:
            for i in r:
                d = math.hypot(self.points[i][0] - x, self.points[i][1] - y)
                if d < best_d:
                    best, best_d = i, d
            if best_d <= LOST:
                break
        return best, best_d

    def ahead(self, start, distance):
        """The first index at least `distance` metres along the path from `start`; -1 when the path is shorter."""
        for i in range(start + 1, len(self.points)):
            if self.along[i] - self.along[start] >= distance:
                return i
        return -1

    def speed_ahead(self, start, speed):
        """The highest speed from which every bend within braking reach ahead can still be met."""
        reach = speed * speed / (2 * BRAKING) + 10.0
        wanted = TOP_SPEED
        for i in range(start, len(self.points)):
            d = self.along[i] - self.along[start]
            if d > reach:
                break
            if self.limit[i] is not None:
                wanted = min(wanted, math.sqrt(self.limit[i] ** 2 + 2 * BRAKING * d))
        return wanted


class Mouse:
    """The player's hand: one xdotool call for each change of the pointer or a button."""

    def __init__(self, window, width, height):
        self.window, self.width, self.height = window, width, height
        self.x = -1
        self.buttons = {1: False, 3: False}

    @staticmethod
    def pointer_for(steer):
        """The pointer's x (-1..1) that gives this share of full lock through the program's steering curve."""
        s = max(-1.0, min(1.0, steer))
        lo, hi = -1.0, 1.0
        for _ in range(30):
            mid = (lo + hi) / 2
            if MOUSE_NON_LINEAR * mid ** 3 + (1 - MOUSE_NON_LINEAR) * mid < s:
                lo = mid
            else:
                hi = mid
        return (lo + hi) / 2

    def set(self, steer, throttle, brake):
        args = []
        x = int(round((self.pointer_for(steer) + 1) / 2 * (self.width - 1)))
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
        """Steering (share of full lock, right positive), the speed wanted, the angle to the point and the
        distance off the path."""
        x, y, heading = car.ahead(delay)
        # Far enough ahead that the car does not pass the point before the next news comes.
        look = max(10.0, 7.0 + 0.5 * car.speed, 1.5 * car.speed * car.usual_delay())
        found = self.target(x, y, look)
        if found is None:
            return 0.0, LOW_SPEED, 0.0, -1.0  # no path ahead yet: straight on, slowly
        path, target, off = found
        tx, ty = path.points[target]
        dx, dy = tx - x, ty - y
        forward = (-math.sin(heading), math.cos(heading))
        right = (math.cos(heading), math.sin(heading))
        alpha = math.atan2(dx * right[0] + dy * right[1], dx * forward[0] + dy * forward[1])
        wheel = math.atan(2 * WHEELBASE * math.sin(alpha) / max(look, 1.0))
        wanted = path.speed_ahead(self.index, car.speed)
        if abs(alpha) > 0.4:
            wanted *= max(0.0, 1.0 - 0.8 * (abs(alpha) - 0.4))  # the line bends away: slower to find it
        if off > WIDE:
            wanted = min(wanted, 10.0)
        wanted = max(LOW_SPEED, min(DELAY_METRES / max(car.usual_delay(), 0.05), wanted))
        return STEER_GAIN * wheel / FULL_LOCK, wanted, alpha, off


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
            if car_id in driver.paths:
                driver.paths[car_id].add(float(f[6]), float(f[7]), float(f[8]))
            elif car_id == own:
                car.update(int(f[1]), float(f[6]), float(f[7]), float(f[3]), float(f[8]), now)
        elif len(f) >= 3 and f[0] == "finish" and int(f[1]) == own and int(f[2]) >= laps:
            return "finished"
        elif f and f[0] == "closed":
            return "closed"
    return None


def parse(argv):
    usage = ("usage: lap_driver.py <probe file> <own id> <AI ids, comma-separated> <window> <width> <height> "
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
        print("lap_driver: %s\n%s" % (e, usage), file=sys.stderr)
        return None


class Run:
    """The probe file read so far, the car, the line and the hand, and the time left."""

    def __init__(self, probe_file, own, laps, seconds, followed, mouse, log):
        self.probe_file, self.own, self.laps, self.mouse, self.log = probe_file, own, laps, mouse, log
        self.deadline = time.monotonic() + seconds
        self.offset, self.next_log = 0, 0.0
        self.car, self.driver = Car(), Driver(followed)

    def look(self):
        """Reads what the probe heard since the last look; 'finished', 'closed', 'silent' or None."""
        now = time.monotonic()
        lines, self.offset = read_lines(self.probe_file, self.offset)
        news = take_news(lines, self.own, self.laps, self.car, self.driver, now)
        if news is None and self.car.ms >= 0 and now - self.car.read_at > 20:
            news = "silent"
        return news

    def drive(self):
        """Drives until the car has finished its laps; the reason it stopped."""
        while time.monotonic() < self.deadline:
            news = self.look()
            if news:
                return news
            now = time.monotonic()
            if self.car.ms >= 0:
                steer, wanted, alpha, off = self.driver.controls(self.car, self.car.delay(now))
                # The throttle is let go once the speed it will have made by the time the next news can act
                # reaches what is wanted: at a few frames a second it comes in short presses.
                speed, coming = self.car.speed, self.car.speed_after(self.car.usual_delay())
                if self.car.late(now):
                    self.mouse.set(steer, False, False)
                else:
                    self.mouse.set(steer, max(speed, coming) < wanted - 0.5, speed > wanted + 2.5)
                self.note(now, "ms %d pos %.1f %.1f hdg %.2f v %.1f want %.1f steer %.2f alpha %.2f follow %d "
                          "index %d off %.1f spacing %.2f" % (self.car.ms, self.car.x, self.car.y, self.car.heading,
                                                              speed, wanted, steer, alpha, self.driver.following,
                                                              self.driver.index, off, self.car.spacing))
            time.sleep(TICK)
        return "out of time"

    def stop(self):
        """Brakes the car to a stop past the line, steering along it; False when the time ran out."""
        while time.monotonic() < self.deadline:
            news = self.look()
            if news in ("closed", "silent"):
                return False
            if self.car.speed < 0.5:
                return True
            steer, _, _, _ = self.driver.controls(self.car, self.car.delay(time.monotonic()))
            self.mouse.set(steer, False, True)
            time.sleep(TICK)
        return False

    def note(self, now, text):
        if self.log and now >= self.next_log:
            self.next_log = now + 1.0
            self.log.write(text + "\n")
            self.log.flush()


def main(argv):
    args = parse(argv)
    if args is None:
        return 2
    probe_file, own, followed, window, width, height, laps, seconds = args
    log = open(argv[9], "w") if len(argv) == 10 else None
    mouse = Mouse(window, width, height)
    run = Run(probe_file, own, laps, seconds, followed, mouse, log)
    outcome, stopped = "", False
    try:
        outcome = run.drive()
        stopped = outcome == "finished" and run.stop()
    finally:
        mouse.release()
    if log:
        log.write("%s%s\n" % (outcome, ", stopped" if stopped else ""))
        log.close()
    return 0 if outcome == "finished" else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
