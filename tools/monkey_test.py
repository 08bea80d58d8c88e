#!/usr/bin/env python3
"""What tools/monkey counts as a fault, on small made-up runs: logs with a message that comes back
every frame (its stack lines and time stamps aside), sanitizer reports, runs that end early, and
memory curves of a leak, of the managed heap's pages becoming resident and of content first used
late in a long run."""
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MONKEY = {"__file__": os.path.join(HERE, "monkey"), "__name__": "monkey"}
with open(os.path.join(HERE, "monkey")) as f:
    exec(compile(f.read(), "monkey", "exec"), MONKEY)
judge = MONKEY["judge"]
first_log_difference = MONKEY["first_log_difference"]

FRAMES = 12000
END = "-> %d frames in 200.000 s, first frame after 1.000 s, 60.0 frames per second\n" % FRAMES


def message(text, at):
    # A game log line with its stack and footer, as the player writes them.
    return ("[2024-01-01 00:00:%02d.000] General: %s\n"
            "ZavelEngine.Debug:Log(Object)\n"
            "Game.GameLog:Write(Int32, String) (at Game/Core/GameLog.cpp:63)\n"
            "Game.(anonymous namespace):Info(String) (at Game/DevConsole/DevConsole.cpp:23)\n"
            "  at Game.DistrictProcessor.UpdateDistrict (String,Boolean,Int64) in Game/Economy/DistrictProcessor.cpp:40\n"
            " \n(Filename: artifacts/generated/common/runtime/ZavelEngineDebugBindings.gen Line: 37)\n\n") % (at % 60, text)


def flat(frames=FRAMES):
    # (frame, resident, managed heap, C library allocations)
    return [(f, 200000, 40000, 50000) for f in range(0, frames + 1, 600)]


class Judge(unittest.TestCase):
    def faults(self, status=0, log=END, curve=None, frames=FRAMES):
        return judge(status, log, flat(frames) if curve is None else curve, frames)[1]

    def test_a_clean_run_has_no_faults(self):
        # Many different messages, each once; stack lines shared by all of them do not count.
        log = "".join(message("trip %d paid" % i, i) for i in range(500)) + END
        self.assertEqual(self.faults(log=log), [])

    def test_log_lines_that_come_back(self):
        cases = [
            ("every other frame, time stamps aside", "".join(message("Index was out of range", i) for i in range(FRAMES // 2)), True),
            ("just under the limit", "".join(message("Saving", i) for i in range(FRAMES // 30)), False),
        ]
        for name, log, fault in cases:
            found = [f for f in self.faults(log=log + END) if "comes back" in f]
            self.assertEqual(bool(found), fault, name)

    def test_sanitizer_reports_and_early_ends(self):
        cases = [
            (0, "==1==ERROR: LeakSanitizer: detected memory leaks\n" + END, "sanitizer report"),
            (0, "a.cpp:3:4: runtime error: signed integer overflow\n" + END, "sanitizer report"),
            (1, END, "status 1"),
            (-9, "", "status -9"),
            (0, "-> 500 frames in 3.000 s\n", "stopped before"),
        ]
        for status, log, fault in cases:
            faults = self.faults(status=status, log=log)
            self.assertTrue(any(fault in f for f in faults), (fault, faults))

    def test_memory_curves(self):
        leak = [(f, 200000 + f * 4, 40000, 50000 + f * 3) for f in range(0, FRAMES + 1, 600)]
        # The managed heap held from the start becomes resident page by page, then stays.
        warming = [(f, 200000 + min(f, 9000) * 4, 40000, 50000) for f in range(0, FRAMES + 1, 600)]
        unseen_leak = [(f, 200000 + f * 4, 40000, 50000) for f in range(0, FRAMES + 1, 600)]
        # The managed heap gives back as many pages as the C library's allocations leak.
        hidden_leak = [(f, 200000, 40000 - f * 2, 50000 + f * 2) for f in range(0, FRAMES + 1, 600)]
        cases = [
            ("flat", flat(), []),
            ("warming", warming, []),
            ("leak", leak, ["allocations grew", "second half"]),
            ("a leak the allocation counts do not see", unseen_leak, ["second half"]),
            ("a native leak behind a shrinking managed heap", hidden_leak, ["allocations grew"]),
            ("no curve", [], ["no memory curve"]),
        ]
        for name, curve, expected in cases:
            faults = self.faults(curve=curve)
            for part in expected:
                self.assertTrue(any(part in f for f in faults), (name, part, faults))
            self.assertEqual(len(faults), len(expected), (name, faults))
        # Runs shorter than two minutes are not judged by their curve.
        self.assertEqual(self.faults(curve=leak[:6], frames=3000, log=END.replace(str(FRAMES), "3000")), [])

    def test_first_loads_reached_late_are_no_leak(self):
        # A long run's curve: the C library's allocations rise in steps as screens, their scenes'
        # textures and shader variants are first used, until frame 63,000, then stay.
        frames = 100000
        end = END.replace(str(FRAMES), str(frames))
        steps = [(0, 141240, 32832, 26865), (3600, 210708, 32832, 72700), (9000, 245352, 32832, 76882), (18000, 264384, 32832, 93620),
                 (36000, 279316, 32832, 106764), (54000, 259656, 32832, 108900), (63000, 253204, 18288, 113165),
                 (81000, 253000, 18300, 113300), (100000, 252884, 18368, 113440)]
        # The same run with a steady native leak of a quarter KiB a frame (25 MB over the run).
        leaking = [(f, r + f // 4, m, n + f // 4) for f, r, m, n in steps]
        cases = [("first loads", steps, []), ("first loads and a slow leak", leaking, ["C library's allocations grew"])]
        for name, curve, expected in cases:
            faults = judge(0, end, curve, frames)[1]
            self.assertEqual(len(faults), len(expected), (name, faults))
            for part in expected:
                self.assertTrue(any(part in f for f in faults), (name, part, faults))


class LogDifference(unittest.TestCase):
    def test_the_first_stamped_line_where_two_runs_part(self):
        import tempfile
        common = message("Building the services", 1) + "UnloadTime: 0.31 ms\n"
        cases = [
            ("same but for untimed lines", common + "UnloadTime: 0.52 ms\n", common + "UnloadTime: 0.77 ms\n", None),
            ("a line a frame later", common + message("Time scale 1", 2), common + message("Time scale 1", 3), 2),
            ("one run ends early", common + message("Time scale 1", 2), common, 2),
        ]
        with tempfile.TemporaryDirectory() as d:
            for name, a, b, line in cases:
                pa, pb = os.path.join(d, "a"), os.path.join(d, "b")
                for path, text in ((pa, a), (pb, b)):
                    with open(path, "w") as f:
                        f.write(text)
                report = first_log_difference(pa, pb)
                if line is None:
                    self.assertEqual(report, ["the game's logs are the same"], name)
                else:
                    self.assertIn("at their line %d" % line, report[0], name)
                    self.assertNotEqual(report[1][8:], report[2][8:], name)


if __name__ == "__main__":
    unittest.main()
