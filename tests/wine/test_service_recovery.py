"""Recovery on failure, the account and the delayed start of the service
under Wine's service control manager: what -install leaves in the registry
for a table of slot values, the values refused before anything is made, and
failing services reported with the exit code that sets recovery off."""
import time

import pytest

from service_support import registry_values

SERVICE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\"
EVENT_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
RUNNING, STOPPED = 4, 1
NOT_KEPT = "The service manager doesn't keep {}; the service is installed without it."


def failure_actions_blob(reset, actions):
    """The start of FailureActions as the manager stores it: reset period,
    two text fields, the count, the actions field, then type and delay of
    each action, each four bytes, little-endian."""
    def dword(v):
        return v.to_bytes(4, "little").hex().upper()
    return dword(reset), [dword(kind) + dword(delay) for kind, delay in actions]


@pytest.mark.parametrize("tag, settings, account, actions, delayed", [
    # The shipped values: the registration of today, nothing more.
    ("Shipped", {}, "LocalSystem", None, False),
    ("Local", {"ServiceFailureActions": "restart/5000;restart/30000;none/0", "ServiceFailureResetSeconds": "3600",
               "ServiceAccount": "LocalService", "ServiceDelayedStart": "1"},
     "NT AUTHORITY\\LocalService", (3600, [(1, 5000), (1, 30000), (0, 0)]), True),
    ("Network", {"ServiceFailureActions": "reboot/60000", "ServiceAccount": "networkservice"},
     "NT AUTHORITY\\NetworkService", (86400, [(2, 60000)]), False),
    # A manual service gets no delayed start.
    ("Virtual", {"ServiceAccount": "NT SERVICE\\{name}", "ServiceDelayedStart": "1", "ServiceManualStart": "1"},
     "NT SERVICE\\{name}", None, False),
])
def test_install_stores_recovery_account_and_delayed_start(wine, services, build, tag, settings, account, actions,
                                                           delayed):
    name = f"Corvid{tag}{build}"
    settings = {k: v.replace("{name}", name) for k, v in settings.items()}
    _, exe = services.launcher(tag, settings=settings)
    r = services.install(exe)
    assert r.out == f"Service installed: {name}\n"
    stored = registry_values(wine, SERVICE_KEY + name)
    assert stored["ObjectName"] == ("REG_SZ", account.replace("{name}", name))
    reports = r.err.splitlines()
    if actions is None:
        assert "FailureActions" not in stored
        assert "FailureActionsOnNonCrashFailures" not in stored
    # Wine 8's manager takes the failure actions but keeps none, and knows
    # neither the non-crash flag nor the delayed start: the install says so
    # for each instead of failing. A manager that keeps them stores them.
    elif "FailureActions" in stored:
        reset, records = failure_actions_blob(*actions)
        blob = stored["FailureActions"][1]
        assert blob.startswith(reset) and all(rec in blob for rec in records), blob
    else:
        assert NOT_KEPT.format("the failure actions (ServiceFailureActions) "
                               "(it can't report them back: Invalid level.)") in reports
    if actions is not None:
        if "FailureActionsOnNonCrashFailures" in stored:
            assert stored["FailureActionsOnNonCrashFailures"] == ("REG_DWORD", "0x1")
        else:
            assert NOT_KEPT.format("failure actions for a service that stops with an error (Invalid level.)") \
                in reports
    if not delayed:
        assert "DelayedAutostart" not in stored
    elif "DelayedAutostart" in stored:
        assert stored["DelayedAutostart"] == ("REG_DWORD", "0x1")
    else:
        assert NOT_KEPT.format("a delayed start (ServiceDelayedStart) (Invalid level.)") in reports
    if actions is None and not delayed:
        assert r.err == ""


@pytest.mark.parametrize("tag, settings, message", [
    ("Run", {"ServiceFailureActions": "restart/5000;run/1000"}, "ServiceFailureActions: 'run/1000': run is not offered"),
    ("Many", {"ServiceFailureActions": "restart/1;restart/2;restart/3;restart/4"},
     "ServiceFailureActions: 'restart/1;restart/2;restart/3;restart/4' has more than 3 actions"),
    ("Verb", {"ServiceFailureActions": "reload/100"}, "ServiceFailureActions: 'reload/100' has an unknown action"),
    ("Reset", {"ServiceFailureActions": "restart/100", "ServiceFailureResetSeconds": "-1"},
     "ServiceFailureResetSeconds: -1 is negative"),
    ("User", {"ServiceAccount": ".\\svcuser"}, "ServiceAccount: '.\\svcuser' would need a password"),
    ("Other", {"ServiceAccount": "NT SERVICE\\SomeoneElse"},
     "ServiceAccount: 'NT SERVICE\\SomeoneElse' is not this service's virtual account"),
    ("Inter", {"ServiceAccount": "LocalService", "ServiceInteractive": "1"},
     "ServiceAccount: 'LocalService' can't run an interactive service"),
])
def test_refused_values_install_nothing(wine, services, build, tag, settings, message):
    name, exe = services.launcher("No" + tag, settings=settings)
    r = wine.run(exe, "-install", timeout=60)
    assert (r.code, r.out) == (255, "")
    assert r.err.startswith(message), r.err
    assert services.sc("query", name).code != 0
    assert wine.cmd("reg", "query", SERVICE_KEY + name, check=False).code != 0
    assert wine.cmd("reg", "query", EVENT_KEY + name, check=False).code != 0


def main_calls(exe):
    path = exe.parent / "record.txt"
    lines = path.read_text(encoding="utf-8").splitlines() if path.exists() else []
    return [line for line in lines if line.startswith("main app/")]


@pytest.mark.parametrize("tag, script", [
    ("Exit", "println out giving up\nexit 3\n"),  # the application's own System.exit(3)
    ("Abort", "abort\n"),
])
def test_a_failing_service_reaches_the_manager_as_failed(wine, services, build, tag, script):
    name, exe = services.launcher("Fail" + tag, settings={"MainClass": "app.Fail",
                                                          "ServiceFailureActions": "restart/200;none/0"},
                                  scripts={"app.Fail": script})
    services.install(exe)
    assert services.sc("start", name).code == 0
    stopped = services.wait_for(name, STOPPED)
    # A stopped state with a non-zero exit code: what failure actions on
    # non-crash failures answer with a restart.
    assert (stopped.win32, stopped.specific) == (1066, 1013)
    # Wine 8's manager runs no failure actions: 200 ms later and well after,
    # the service is still stopped and main ran once.
    time.sleep(3)
    assert services.status(name).state == STOPPED
    assert len(main_calls(exe)) == 1
