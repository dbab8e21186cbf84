#!/usr/bin/env python3
"""A session with a Kavri RF signal generator through its host's SCPI port, with pyvisa and
the pure-Python backend pyvisa-py (Debian: python3-pyvisa-py).

    python3 examples/kavri_session.py 192.168.1.50          # the instrument's address
    python3 examples/kavri_session.py 127.0.0.1             # ./run-simulator.sh on this machine

Debian's package serves /usr/bin/python3; started by another python3 without pyvisa, the
script runs itself again with /usr/bin/python3.

It identifies the instrument, resets it, selects channel 1, sets frequency and power and reads
them back, switches the RF output on, runs a frequency sweep, a two-step list and AM, reads
the error queue until it is empty, and stores and recalls a setup (setup 1 is overwritten).
It exits 0 when every reply was the one expected, 1 otherwise.

Every message the instrument receives gets exactly one reply line, settings included: "+OK"
for a setting, the values then ";+OK" for a query, -ERR items when something failed. So
every message is sent with query(), which reads that line; a write() without its read would
leave a "+OK" waiting, and every later read would be one reply behind.
"""

import argparse
import os
import sys

try:
    import pyvisa
except ImportError:
    # Debian's python3-pyvisa-py serves Debian's interpreter only: a python3 found first on the
    # PATH (a virtual environment, /usr/local/bin) does not see it. Run the script with that one.
    DEBIAN_PYTHON = "/usr/bin/python3"
    if (
        os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON)
        and os.access(DEBIAN_PYTHON, os.X_OK)
        and "KAVRI_SESSION_RETRIED" not in os.environ
    ):
        os.environ["KAVRI_SESSION_RETRIED"] = "1"
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    sys.exit(
        "kavri_session.py: no pyvisa for this interpreter; install python3-pyvisa-py (Debian) "
        "and run the script with /usr/bin/python3, or pip-install pyvisa-py for this one"
    )


class InstrumentError(Exception):
    pass


class Kavri:
    def __init__(self, address, port, timeout_ms):
        self.rm = pyvisa.ResourceManager("@py")
        # Replies end with "\r\n"; messages may end with "\n".
        self.inst = self.rm.open_resource(
            f"TCPIP::{address}::{port}::SOCKET",
            read_termination="\r\n",
            write_termination="\n",
            timeout=timeout_ms,
        )

    def close(self):
        self.inst.close()
        self.rm.close()

    def reply(self, message):
        """The whole reply line to one message."""
        return self.inst.query(message)

    def set(self, message):
        """Sends settings (one or more, joined by ";") and checks their one "+OK"."""
        line = self.reply(message)
        if line != "+OK":
            raise InstrumentError(f"{message!r} answered {line!r}")

    def ask(self, message):
        """Sends a query and gives its value (the text before ";+OK")."""
        line = self.reply(message)
        if not line.endswith(";+OK"):
            raise InstrumentError(f"{message!r} answered {line!r}")
        return line[: -len(";+OK")]

    def ask_number(self, message):
        return float(self.ask(message))


def expect(what, got, wanted):
    if got != wanted:
        raise InstrumentError(f"{what}: read back {got!r}, expected {wanted!r}")
    print(f"{what}: {got}")


def session(k, setup):
    print("identity:", k.ask("*IDN?"))
    k.set("*RST")
    k.set(":INST 1")
    expect("channel", k.ask(":INST?"), "1")

    # Numbers are plain, in the command's unit (Hz, dBm, s): no "GHz", no MIN or MAX.
    k.set(":FREQ 2.5e9")
    expect("frequency (Hz)", k.ask_number(":FREQ?"), 2.5e9)
    k.set(":POW -10")
    expect("power (dBm)", k.ask_number(":POW?"), -10.0)

    # Modulations, sweeps and lists need the RF output on.
    k.set(":OUTP ON")
    expect("RF output", k.ask(":OUTP?"), "1")

    # A frequency sweep: 11 steps of 10 ms from 1 GHz to 2 GHz; several settings, one "+OK".
    k.set(":FRSW:STAR 1e9;:FRSW:STOP 2e9;:FRSW:STEP 11;:FRSW:TIME 0.01")
    k.set(":FRSW ON")
    expect("frequency sweep", k.ask(":FRSW?"), "1")
    k.set(":FRSW OFF")

    # A list of two steps: step, frequency, power, last step, advance, dwell time.
    k.set(":LIST:DEF 1,1e9,-10,0,1,0.001")
    k.set(":LIST:DEF 2,1.5e9,-5,1,1,0.001")
    print("list step 2:", k.ask(":LIST:DEF? 2"))
    k.set(":LIST ON")
    expect("list", k.ask(":LIST?"), "1")
    k.set(":LIST OFF")

    # AM, 50 % at 1 kHz.
    k.set(":AM:INT:FREQ 1000;:AM:DEPT 50")
    k.set(":AM ON")
    expect("AM", k.ask(":AM?"), "1")
    expect("AM depth (%)", k.ask_number(":AM:DEPT?"), 50.0)
    k.set(":AM OFF")

    # A refused setting answers -ERR inline, and the module queues the error too.
    line = k.reply(":FREQ 1e15")
    if not line.startswith("-ERR -222"):
        raise InstrumentError(f"an out-of-range frequency answered {line!r}")
    print("refused:", line)
    # Each :SYST:ERR? takes the oldest queued error; "0, no errors" ends the queue.
    errors = []
    while True:
        entry = k.ask(":SYST:ERR?")
        if entry.startswith("0,"):
            break
        errors.append(entry)
        if len(errors) > 21:
            raise InstrumentError("the error queue does not empty")
    print("errors read:", errors)
    if not any(e.startswith("Error: -222,") for e in errors):
        raise InstrumentError(f"the refused setting is not in the error queue: {errors!r}")

    # Store a setup without modulations or sweeps, change it, recall it.
    k.set(":FREQ 3e9;:POW -20")
    k.set(f":SYST:SET:STOR {setup}")
    k.set(":FREQ 4e9;:POW -5")
    k.set(f":SYST:SET:REC {setup}")
    expect("recalled frequency (Hz)", k.ask_number(":FREQ?"), 3e9)
    expect("recalled power (dBm)", k.ask_number(":POW?"), -20.0)
    print("RF output after the recall:", k.ask(":OUTP?"))

    k.set(":OUTP OFF")
    expect("error queue", k.ask(":SYST:ERR?"), "0, no errors")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("address", help="the instrument's address (its host)")
    parser.add_argument("--port", type=int, default=5025, help="the host's SCPI port (default 5025)")
    parser.add_argument("--setup", type=int, default=1, choices=range(1, 6), help="setup to store into (1-5)")
    parser.add_argument("--timeout", type=float, default=30.0, help="reply timeout in seconds")
    args = parser.parse_args()

    k = Kavri(args.address, args.port, int(args.timeout * 1000))
    try:
        session(k, args.setup)
    except (InstrumentError, pyvisa.errors.VisaIOError) as error:
        print("FAILED:", error, file=sys.stderr)
        return 1
    finally:
        k.close()
    print("session complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
