#!/usr/bin/python3
"""Someone else's Modbus TCP (pymodbus 3.0) for the tests, on 127.0.0.1 only.

  serve --forward PTY [--baud B] [--port P]
                                   a gateway: a Modbus TCP server whose context asks an RTU
                                   client on the terminal PTY, per unit identifier
  serve --registers                a server of its own holding registers
  clients --port P --clients N --requests K --stations LIST
                                   N clients at once, each K reads round the stations; one
                                   line per client: its tally as JSON

A server prints "PORT n" once it listens, and runs until it is killed.
"""
import argparse
import asyncio
import json
import sys
import threading

from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.exceptions import NoSuchSlaveException
from pymodbus.interfaces import IModbusSlaveContext
from pymodbus.pdu import ExceptionResponse
from pymodbus.server.async_io import ModbusTcpServer


class Line:
    """The RTU client, and what the last request met: values, an exception, or silence."""

    def __init__(self, path, baud):
        # Whole seconds: pymodbus 3.0 cuts the time-out to an int (0.5 would not wait at all);
        # 2 s, so a loaded machine does not turn a module into a silent one.
        self.client = ModbusSerialClient(port=path, baudrate=baud, timeout=2, retries=0)
        if not self.client.connect():
            sys.exit(f"cannot open {path}")
        self.exception = None

    def took(self, response):
        """The response's values; raises for silence, keeps an exception for the reply."""
        if isinstance(response, ExceptionResponse):
            self.exception = (response.original_code, response.exception_code)
            return None
        if response is None or response.isError():
            # The server answers this with exception 0B, as a gateway does.
            raise NoSuchSlaveException("no answer")
        return response


class Forward(IModbusSlaveContext):
    """One unit of the line: reads and single writes go to the module as they come."""

    def __init__(self, line, unit):
        self.line, self.unit, self.values = line, unit, []

    def reset(self):
        pass

    def validate(self, fc_as_hex, address, count=1):
        self.line.exception = None
        if fc_as_hex == 3:
            r = self.line.took(
                self.line.client.read_holding_registers(address, count, slave=self.unit))
            self.values = r.registers if r else [0] * count
        return True

    def getValues(self, fc_as_hex, address, count=1):
        return self.values[:count]

    def setValues(self, fc_as_hex, address, values):
        r = self.line.took(self.line.client.write_register(address, values[0], slave=self.unit))
        self.values = [r.value] if r else [0]


class ForwardContext(ModbusServerContext):
    def __init__(self, line):
        super().__init__(slaves=ModbusSlaveContext(), single=True)
        self.line = line

    def __getitem__(self, unit):
        return Forward(self.line, unit)

    def __contains__(self, unit):
        return True


async def serve(context, port, manipulator=None):
    server = ModbusTcpServer(context, address=("127.0.0.1", port), allow_reuse_address=True,
                             response_manipulator=manipulator)
    task = asyncio.ensure_future(server.serve_forever())
    await server.serving
    print("PORT", server.server.sockets[0].getsockname()[1], flush=True)
    await task


def run_server(args):
    if args.forward:
        line = Line(args.forward, args.baud)

        def manipulator(response):
            # The module's own exception, in place of the reply the context made up.
            if line.exception:
                code, exception = line.exception
                line.exception = None
                e = ExceptionResponse(code, exception)
                e.transaction_id, e.unit_id = response.transaction_id, response.unit_id
                return e, False
            return response, False

        asyncio.run(serve(ForwardContext(line), args.port, manipulator))
    else:
        registers = [0] * 0x110
        for reg, value in {0x00: 215, 0x01: 1, 0x02: 1, 0x03: 3, 0x04: 0xFFFB, 0x08: 0,
                           0x09: 0, 0x0B: 456, 0x0E: 0, 0x0F: 10, 0x10: 0,
                           0x21: 0x5A5A}.items():
            registers[reg] = value
        block = ModbusSequentialDataBlock(0, registers)
        slave = ModbusSlaveContext(hr=block, zero_mode=True)
        asyncio.run(serve(ModbusServerContext(slaves=slave, single=True), args.port))


def run_clients(args):
    stations = [int(s) for s in args.stations.split(",")]
    tallies = [None] * args.clients

    def client(i):
        c = ModbusTcpClient("127.0.0.1", port=args.port, timeout=5, retries=0)
        tally = {"ok": 0, "wrong": 0, "lost": 0, "gateway": 0}
        if not c.connect():
            tally["lost"] = args.requests
        else:
            for n in range(args.requests):
                station = stations[(n + i) % len(stations)]
                r = c.read_holding_registers(0, 1, slave=station)
                if isinstance(r, ExceptionResponse):
                    tally["gateway" if r.exception_code == 0x0B else "wrong"] += 1
                elif r is None or r.isError():
                    tally["lost"] += 1
                elif r.registers[0] == args.base + 10 * stations.index(station):
                    tally["ok"] += 1
                else:
                    tally["wrong"] += 1
            c.close()
        tallies[i] = tally

    threads = [threading.Thread(target=client, args=(i,)) for i in range(args.clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for t in tallies:
        print(json.dumps(t))


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="what", required=True)
    s = sub.add_parser("serve")
    s.add_argument("--forward")
    s.add_argument("--baud", type=int, default=9600)
    s.add_argument("--registers", action="store_true")
    s.add_argument("--port", type=int, default=0)
    c = sub.add_parser("clients")
    c.add_argument("--port", type=int, required=True)
    c.add_argument("--clients", type=int, default=1)
    c.add_argument("--requests", type=int, default=10)
    c.add_argument("--stations", default="1")
    # The temperature of the first station; each next one reads a degree more.
    c.add_argument("--base", type=int, default=250)
    args = p.parse_args()
    run_server(args) if args.what == "serve" else run_clients(args)


if __name__ == "__main__":
    main()
