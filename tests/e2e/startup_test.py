"""Start-up of the real program: the configured window and tray icon, a
second launch, a crash and restart, and a start without a display."""
import os
import signal
import subprocess
import time

import harness
from harness import Scene, wait_until

USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
              "(KHTML, like Gecko) Version/18.6 Safari/605.1.15 ZelkorDesktop/1.0")


def test_configured_window_loads_the_origin_hidden_with_the_user_agent():
    with Scene() as scene:
        program = scene.start(env={"ZELKOR_URL": "https://127.0.0.1:9"})
        program.wait_for_trace("window main created visible=0 url=https://localhost/")
        scene.site.wait_for_path("/")
        path, agent = scene.site.requests[0]
        assert path == "/", scene.site.requests
        assert agent == USER_AGENT and len(agent) == 135, agent


def test_configured_tray_icon_embeds_with_its_tooltip():
    with Scene() as scene:
        program = scene.start()
        program.wait_for_trace(" tooltip=Zelkor: Ctrl+Shift+N новый лист")


def test_second_launch_hands_over_and_exits_at_once():
    with Scene() as scene:
        program = scene.start()
        program.wait_for_trace("window main created")
        # The best of three launches, so a loaded machine does not decide.
        launches = [program.launch("zelkor://p/2", "second argument") for _ in range(3)]
        assert all(code == 0 for code, _ in launches), launches
        assert min(seconds for _, seconds in launches) < 1.0, launches
        trace = program.wait_for_trace('second launch args=["')
        line = [l for l in program.stderr().splitlines() if "second launch args=" in l][0]
        assert line.endswith(f'"zelkor://p/2","second argument"] cwd={scene.workspace.path}'), line
        assert program.process.poll() is None


def test_a_crash_does_not_block_the_next_start():
    with Scene() as scene:
        first = scene.start()
        first.wait_for_trace("window main created")
        first.process.send_signal(signal.SIGKILL)
        first.process.wait()
        second = scene.start()
        second.wait_for_trace("window main created")
        assert second.process.poll() is None
        # Guarded as usual: the socket the crash left behind was taken over.
        code, _ = second.launch("zelkor://p/5")
        assert code == 0, code
        second.wait_for_trace('second launch args=["')
        assert "second launches will not reach" not in second.stderr()


def test_a_channel_folder_of_another_user_does_not_stop_the_start():
    with Scene() as scene:
        runtime = scene.workspace.file("shared-runtime")
        os.makedirs(runtime, mode=0o700)
        taken = os.path.join(runtime, "ru.orlimo.zelkor")
        os.makedirs(taken, mode=0o700)
        os.chown(taken, 65534, 65534)
        program = scene.start(env={"XDG_RUNTIME_DIR": runtime})
        program.wait_for_trace("window main created")
        notices = [l for l in program.stderr().splitlines() if "second launches will not reach" in l]
        assert len(notices) == 1 and "belongs to user 65534" in notices[0], notices
        assert program.process.poll() is None
        assert os.listdir(taken) == []


def test_without_a_display_the_start_message_and_abort():
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    result = subprocess.run([harness.BINARY], env=env, capture_output=True, timeout=30)
    assert result.returncode == -signal.SIGABRT, result.returncode
    stderr = result.stderr.decode("utf-8", "replace")
    assert stderr.startswith("не удалось запустить Zelkor: ") and len(stderr.strip()) > 30, stderr


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([
        test_configured_window_loads_the_origin_hidden_with_the_user_agent,
        test_configured_tray_icon_embeds_with_its_tooltip,
        test_second_launch_hands_over_and_exits_at_once,
        test_a_crash_does_not_block_the_next_start,
        test_a_channel_folder_of_another_user_does_not_stop_the_start,
        test_without_a_display_the_start_message_and_abort,
    ])
