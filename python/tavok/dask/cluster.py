"""Reaching a Dask scheduler for the command: by its address or the file
dask-scheduler writes, given up on time however it is named; and the code
the workers are sent with each task."""

import errno
import json
import os
import re
import socket
import stat
import threading
import time

from .messages import Failed, one_line, quoted, reason

# What a worker runs of this package, which it need not have: these
# modules are sent by value with each task, not named for it to import.
_SENT = ("messages", "ranges", "task", "lines")


def ship():
    """Has the workers receive the code of the tasks with each task, so
    that they need not have tavok installed: a function of a module that
    is not registered so is sent by name, and a worker that cannot import
    it fails."""
    import importlib

    import cloudpickle

    for name in _SENT:
        cloudpickle.register_pickle_by_value(importlib.import_module(f"{__package__}.{name}"))


def _scheduler_address(scheduler_file, deadline):
    """The address the scheduler's file holds. It is read as it is, without
    waiting for it to appear or blocking on a pipe; one that is empty or cut
    short is read again for a moment, as dask-scheduler may be writing it."""
    shown = quoted(scheduler_file)
    for attempt in range(10):
        try:
            fd = os.open(scheduler_file, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as e:
            raise Failed(f"cannot read the scheduler file {shown}: {reason(e)}") from None
        try:
            mode = os.fstat(fd).st_mode
            if stat.S_ISDIR(mode):
                raise Failed(f"cannot read the scheduler file {shown}: {os.strerror(errno.EISDIR)}")
            if not stat.S_ISREG(mode):
                raise Failed(f"the scheduler file {shown} is not a regular file")
            data = os.read(fd, 1 << 20)
        except OSError as e:
            raise Failed(f"cannot read the scheduler file {shown}: {reason(e)}") from None
        finally:
            os.close(fd)
        try:
            info = json.loads(data)
            break
        except ValueError as e:
            why = "it is empty" if not data.strip() else f"it is not JSON ({one_line(e)})"
        if attempt == 9 or time.monotonic() + 0.02 > deadline:
            raise Failed(f"the scheduler file {shown} names no scheduler: {why}")
        time.sleep(0.02)
    address = info.get("address") if isinstance(info, dict) else None
    if not isinstance(address, str) or not address:
        raise Failed(f"the scheduler file {shown} names no scheduler: it holds no \"address\"")
    return address


def _probe(address, seconds):
    """Fails at once when nothing listens at a TCP address, which the
    client would try again and again until its timeout."""
    m = re.fullmatch(r"(?:(?:tcp|tls|ws|wss)://)?(?:\[([^\]]*)\]|([^/\[\]]*)):([0-9]+)", address)
    if m is None:
        return
    port = int(m.group(3))
    if port > 65535:
        raise ValueError(f"there is no port {port}: a port is at most 65535")
    socket.create_connection((m.group(1) or m.group(2), port), timeout=seconds).close()


def connect(scheduler=None, scheduler_file=None, timeout=10, deadline=None):
    """A client of the scheduler at `scheduler`, or the one `scheduler_file`
    names, and its address; Failed, with the reason, unless it is reached
    within `timeout` seconds, or by `deadline` (of time.monotonic()) if
    given, however it is named and whatever the address is: a host name
    that is slow to resolve, or a port that takes the connection and never
    answers, is given up on time too."""
    from distributed import Client
    if deadline is None:
        deadline = time.monotonic() + timeout
    address = scheduler if scheduler_file is None else _scheduler_address(scheduler_file, deadline)
    via = "" if scheduler_file is None else f" (named by the scheduler file {quoted(scheduler_file)})"
    # The connection is made on a thread of its own, which is left behind
    # if it is late, and then closes the client it made, if any.
    lock = threading.Lock()
    outcome = {}

    def reach():
        try:
            _probe(address, max(0.001, deadline - time.monotonic()))
            # distributed's own timeout is longer than ours, so that the
            # failure to answer in time is said here, in our words.
            client = Client(address, timeout=max(0.001, deadline - time.monotonic()) + 1)
        except BaseException as e:
            outcome["error"] = e
            return
        with lock:
            late = outcome.setdefault("client", client) is not client
        if late:
            client.close()

    thread = threading.Thread(target=reach, name="tavok.dask connect", daemon=True)
    thread.start()
    thread.join(max(0.0, deadline - time.monotonic()))
    with lock:
        client = outcome.setdefault("client", None)
    if client is not None:
        return client, address
    if "error" in outcome:
        raise Failed(f"cannot reach the scheduler at {address}{via}: {reason(outcome['error'])}")
    raise Failed(f"cannot reach the scheduler at {address}{via}: no answer in {timeout:g} "
                 f"second{'' if timeout == 1 else 's'}")
