"""A set-up hook that fails: the platform's own report, not the program's
start-up message, and a non-zero exit status."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402


def test_a_failing_set_up_hook_ends_with_the_platform_report():
    workspace = harness.Workspace()
    display = harness.XSession(window_manager=False, tray=False)
    try:
        env = dict(display.env, XDG_RUNTIME_DIR=workspace.path, HOME=workspace.path)
        result = subprocess.run([sys.argv[1]], env=env, capture_output=True, timeout=60)
        stderr = result.stderr.decode("utf-8", "replace")
        assert result.returncode == 1, (result.returncode, stderr)
        assert "zelkor platform: set-up failed: the tray menu could not be made" in stderr, stderr
        assert "не удалось запустить Zelkor" not in stderr and "run failed" not in stderr, stderr
    finally:
        display.close()
        workspace.close()


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([test_a_failing_set_up_hook_ends_with_the_platform_report])
