#!/usr/bin/env python3
"""Checks of tools/generate_builtin_lists.py over small source trees written here by hand."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "generate_builtin_lists.py")

AUDIO_CPP = r'''
#include "Mod/Audio.h"
// void RegisterCommentedModule() {}   a comment never joins a list
/* void RegisterBlockModule() { } */
void RegisterAudioModule();            // a declaration is not a definition
void RegisterAudioModule()
{
    Register("not {a brace} \"quoted\"");
}
ZAVEL_IMPLEMENT_CLASS(AudioSource)
ZAVEL_IMPLEMENT_ABSTRACT_CLASS(AudioBehaviour)
#define MAKE(Name) ZAVEL_IMPLEMENT_CLASS(Name) \
    ZAVEL_IMPLEMENT_CLASS(Other##Name)
void QueueAudioClassRegistrations()
{
    ClassRegistry::QueueRegistration(AudioSource::kClassID, &AudioSource::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AudioBehaviour::kClassID, &AudioBehaviour::RegisterClass, nullptr, nullptr, nullptr);
}
void RegisterAudioInternalCalls()
{
    // "ZavelEngine.Commented::Out" is in a comment
    const Entry entries[] = {
        {"ZavelEngine.AudioSource::Play", F(&Play)},
        {"ZavelEngine.audioClip::get_length", F(&Length)},
        {"ZavelEngine.AudioSource::Stop", F(&Stop)},
    };
    Log("a message with no separator");
}
'''
AUDIO_H = r'''
class AudioBehaviour : public Component { ZAVEL_DECLARE_OBJECT_CLASS(AudioBehaviour, Component, 180) };
class AudioSource : public AudioBehaviour { ZAVEL_DECLARE_OBJECT_CLASS(AudioSource, AudioBehaviour, 82) };
'''
NAV_CPP = r'''
void RegisterNavigationModule() {}
void RegisterZebraModule() {}
void RegisterParticlesInternalCalls()
{
    rt_add_internal_call("ZavelEngine.ParticleSystem/EmissionModule::SetEnabled", F(&SetEnabled));
    rt_add_internal_call("ZavelEngine.Animator::Play", F(&AnimPlay));
}
ZAVEL_IMPLEMENT_CLASS(Body)
ZAVEL_CLASS_NOT_QUEUED(Body)
'''
NAV_H = r'''
class Body : public Component { ZAVEL_DECLARE_OBJECT_CLASS(Body, Component, 50) };
class AudioListener : public Component { ZAVEL_DECLARE_OBJECT_CLASS(AudioListener, Component, 81) };
'''


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.out = os.path.join(self.root, "out")
        self.files = {"Mod/Audio.cpp": AUDIO_CPP, "Mod/Audio.h": AUDIO_H, "Nav/Nav.cpp": NAV_CPP, "Nav/Nav.h": NAV_H}

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, *extra):
        for rel, text in self.files.items():
            path = os.path.join(self.root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(textwrap.dedent(text))
        listing = os.path.join(self.root, "sources.txt")
        with open(listing, "w") as f:
            f.write("\n".join(r for r in sorted(self.files) if r.endswith(".cpp")) + "\n/usr/include/outside.c\n")
        return subprocess.run([sys.executable, TOOL, "--root", self.root, "--sources", listing, "--out", self.out] + list(extra),
                              capture_output=True, text=True)

    def output(self, name):
        with open(os.path.join(self.out, name)) as f:
            return f.read()

    def body_calls(self, text, function):
        body = text.split("void %s()\n{\n" % function)[1].split("}\n")[0]
        return [line.strip().rstrip("();") for line in body.splitlines() if line.strip()]

    def test_lists_follow_the_sources(self):
        r = self.run_tool()
        self.assertEqual(r.returncode, 0, r.stderr)
        modules = self.output("RegisterBuiltinModules.cpp")
        # The fixed module order first, then the rest by name; comments and declarations ignored.
        self.assertEqual(self.body_calls(modules, "RegisterBuiltinModules"),
                         ["RegisterNavigationModule", "RegisterAudioModule", "RegisterZebraModule"])
        self.assertIn('{"RegisterAudioModule", "Mod/Audio.cpp", &RegisterAudioModule}', modules)

        classes = self.output("QueueBuiltinClassRegistrations.cpp")
        self.assertEqual(self.body_calls(classes, "QueueBuiltinClassRegistrations"), ["QueueAudioClassRegistrations"])
        self.assertIn('{50, "Body", "Nav/Nav.cpp", nullptr}', classes)
        self.assertIn('{82, "AudioSource", "Mod/Audio.cpp", "QueueAudioClassRegistrations"}', classes)
        self.assertIn('{180, "AudioBehaviour", "Mod/Audio.cpp", "QueueAudioClassRegistrations"}', classes)
        self.assertNotIn("OtherName", classes)
        self.assertIn("kBuiltinClassCount = 3;", classes)
        self.assertNotIn("ClassQueueStub.h", classes)

    def test_a_class_no_list_queues_gets_a_stub(self):
        self.files["Nav/Nav.cpp"] = NAV_CPP + "ZAVEL_IMPLEMENT_CLASS(AudioListener)\n"
        r = self.run_tool()
        self.assertEqual(r.returncode, 0, r.stderr)
        classes = self.output("QueueBuiltinClassRegistrations.cpp")
        self.assertIn('#include "Nav/Nav.h"\n', classes)
        self.assertEqual(self.body_calls(classes, "QueueBuiltinClassRegistrations"),
                         ["QueueAudioClassRegistrations", "// Classes that no module list queues.",
                          "BuiltinClassQueue::Queue<AudioListener>"])
        self.assertIn('{81, "AudioListener", "Nav/Nav.cpp", "QueueBuiltinClassRegistrations"}', classes)

        calls = self.output("RegisterBuiltinInternalCalls.cpp")
        # Classes in case-insensitive order, one class's calls in the order written.
        entries = [line.strip() for line in calls.splitlines() if line.strip().startswith('{"')]
        self.assertEqual(entries, [
            '{"ZavelEngine.Animator::Play", &RegisterParticlesInternalCalls},',
            '{"ZavelEngine.audioClip::get_length", &RegisterAudioInternalCalls},',
            '{"ZavelEngine.AudioSource::Play", &RegisterAudioInternalCalls},',
            '{"ZavelEngine.AudioSource::Stop", &RegisterAudioInternalCalls},',
            '{"ZavelEngine.ParticleSystem/EmissionModule::SetEnabled", &RegisterParticlesInternalCalls},',
        ])
        self.assertEqual(self.body_calls(calls, "RegisterBuiltinInternalCalls"),
                         ["RegisterParticlesInternalCalls", "RegisterAudioInternalCalls"])

    def test_unchanged_lists_are_not_rewritten_and_check_reports_stale_ones(self):
        self.assertEqual(self.run_tool().returncode, 0)
        path = os.path.join(self.out, "RegisterBuiltinModules.cpp")
        os.utime(path, (1000, 1000))
        self.assertEqual(self.run_tool().returncode, 0)
        self.assertEqual(os.stat(path).st_mtime, 1000)
        self.assertEqual(self.run_tool("--check").returncode, 0)

        self.files["Nav/Nav.cpp"] += "void RegisterWebRequestsModule() {}\n"
        r = self.run_tool("--check")
        self.assertEqual(r.returncode, 1)
        self.assertIn("RegisterBuiltinModules.cpp", r.stderr)
        self.assertNotIn("RegisterWebRequestsModule", self.output("RegisterBuiltinModules.cpp"))

    def test_a_constructor_is_an_internal_call_name(self):
        self.files["Nav/Nav.cpp"] = NAV_CPP.replace(
            '"ZavelEngine.Animator::Play", F(&AnimPlay));',
            '"ZavelEngine.Animator::Play", F(&AnimPlay));\n    rt_add_internal_call("ZavelEngine.NavMeshPath::.ctor", F(&Ctor));')
        r = self.run_tool()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('{"ZavelEngine.NavMeshPath::.ctor", &RegisterParticlesInternalCalls},',
                      self.output("RegisterBuiltinInternalCalls.cpp"))

    def test_faults_in_the_sources_stop_the_build_with_their_place(self):
        cases = [
            ("the same name twice", 'void RegisterMoreInternalCalls() { Add("ZavelEngine.AudioSource::Play", F(&P)); }\n',
             "ZavelEngine.AudioSource::Play is registered by both"),
            ("a parameter list", 'void RegisterMoreInternalCalls() { Add("ZavelEngine.X::Y(System.Int32)", F(&P)); }\n',
             'Nav/Nav.cpp:11: "ZavelEngine.X::Y(System.Int32)" is not an internal-call name'),
            ("no literal name", "void RegisterMoreInternalCalls() { Add(kName, F(&P)); }\n",
             "RegisterMoreInternalCalls registers no internal-call name"),
            ("an undeclared class", "ZAVEL_IMPLEMENT_CLASS(Ghost)\nZAVEL_CLASS_NOT_QUEUED(Ghost)\n",
             "class Ghost is implemented but no header"),
            ("a list defined twice", "void RegisterAudioModule() {}\n",
             "RegisterAudioModule is defined twice: Mod/Audio.cpp:6 and Nav/Nav.cpp:11"),
        ]
        for what, extra, message in cases:
            with self.subTest(what):
                self.files["Nav/Nav.cpp"] = NAV_CPP + extra
                r = self.run_tool()
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
