#!/usr/bin/env python3
"""Checks of tools/check_layering.py over a small tree written here by hand."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layering.py')

FILES = {
    'Runtime/Camera/Camera.cpp': '#include "Runtime/EngineServices/TimeManager.h"\n'
                                 '  #  include "Runtime/Player/PlayerLoop.h"\n',
    'Runtime/Camera/CMakeLists.txt': '# zavel_Player was linked here once\n'
                                     'zavel_module(Camera DEPS zavel_Core zavel_Player)\n',
    'Runtime/Player/PlayerLoop.cpp': '#include "Runtime/Player/PlayerLoop.h"\n',
    'Runtime/Player/CMakeLists.txt': 'zavel_module(Player DEPS zavel_EngineServices)\n',
    'Classes/main.cpp': '#include "Runtime/Player/PlayerStartup.h"\n',
    'Managed/ZavelEngine/Tests/LoopTests.cpp': '#include "Runtime/Player/PlayerLoop.h"\n',
    'Managed/ZavelEngine/Core/Time.cpp': '#include "Runtime/Player/PlayerClock.h"\n',
    'Managed/ZavelEngine.UI/CMakeLists.txt': 'zavel_module(ZavelEngineUI DEPS zavel_ZavelEngine)\n'
                                             'target_link_libraries(ZavelEngineUI_tests PRIVATE zavel_Objects\n'
                                             '  zavel_Player)\n'
                                             'target_link_libraries(zavel_ZavelEngineUI PUBLIC zavel_Player)\n',
    'Game/Notes.md': 'Game code never writes #include "Runtime/Player/PlayerLoop.h"\n',
    'Runtime/Network/Web/WebRequest.cpp': '#include "Runtime/Network/Web/WebTransport.h"\n#include "Classes/Zavel/WWWConnection.h"\n',
    'Runtime/Network/CMakeLists.txt': 'zavel_module(Network DEPS zavel_Core zavel_Classes)\n'
                                      'target_link_libraries(Network_tests PRIVATE zavel_Classes)\n',
    'Runtime/Network/Tests/WWWTests.cpp': '#include "Classes/Zavel/WWWConnection.h"\n',
    'Runtime/Player/PlayerShell.cpp': '#include "Classes/Zavel/ShellRun.h"\n',
    'Classes/Zavel/WWWConnection.cpp': '#include "Runtime/Network/Web/WebRequest.h"\n',
}


class Layering(unittest.TestCase):
    def test_only_what_sits_above_the_player_reaches_it(self):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in FILES.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), 'w') as f:
                    f.write(text)
            run = subprocess.run([sys.executable, TOOL, '--root', root], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stdout.splitlines(), [
                'Managed/ZavelEngine/Core/Time.cpp:1: includes the player (Runtime/Player/PlayerClock.h)',
                'Managed/ZavelEngine.UI/CMakeLists.txt:4: links the player (zavel_Player)',
                'Runtime/Camera/CMakeLists.txt:2: links the player (zavel_Player)',
                'Runtime/Camera/Camera.cpp:2: includes the player (Runtime/Player/PlayerLoop.h)',
                'Runtime/Network/CMakeLists.txt:1: links the shell (zavel_Classes)',
                'Runtime/Network/Web/WebRequest.cpp:2: includes the shell (Classes/Zavel/WWWConnection.h)',
                'Runtime/Player/PlayerShell.cpp:1: includes the shell (Classes/Zavel/ShellRun.h)',
            ])
            for rel in ('Managed/ZavelEngine.UI/CMakeLists.txt', 'Managed/ZavelEngine/Core/Time.cpp', 'Runtime/Camera/CMakeLists.txt', 'Runtime/Camera/Camera.cpp',
                        'Runtime/Network/CMakeLists.txt', 'Runtime/Network/Web/WebRequest.cpp', 'Runtime/Player/PlayerShell.cpp'):
                os.remove(os.path.join(root, rel))
            run = subprocess.run([sys.executable, TOOL, '--root', root], capture_output=True, text=True)
            self.assertEqual((run.returncode, run.stdout), (0, ''))


if __name__ == '__main__':
    unittest.main()
