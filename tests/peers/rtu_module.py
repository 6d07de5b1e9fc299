#!/usr/bin/python3
"""Someone else's Modbus RTU slave (pymodbus 3.0): the module's holding registers on a terminal.

  rtu_module.py PATH [--baud B] [--stations LIST] [--temperature T] [--random-id N]

LIST is "1", "1-10" or "5,120,240". Station i of the list (from 0) reads temperature T + i
degrees (T in tenths, default 250) and random ID N + i, as the simulated bus does. A lone
module also answers address 0, as the module does; on a bus a read of address 0 would be a
collision, so nobody answers it. Unknown registers get exception 02. Prints "READY" once the
terminal is open, and runs until it is killed.
"""
import argparse
import asyncio
import sys

from pymodbus.datastore import (ModbusServerContext, ModbusSlaveContext,
                                ModbusSparseDataBlock)
from pymodbus.server.async_io import ModbusSerialServer
from pymodbus.transaction import ModbusRtuFramer

BAUD_CODES = {1200: 2, 2400: 3, 4800: 4, 9600: 5, 19200: 6, 38400: 7, 57600: 10, 115200: 11}


def stations(text):
    out = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        out.extend(range(int(first), int(last or first) + 1))
    if not out or any(s < 1 or s > 247 for s in out):
        raise argparse.ArgumentTypeError("stations are 1 to 247")
    return out


def registers(station, baud, temperature, random_id):
    return {
        0x0000: temperature & 0xFFFF, 0x0001: station, 0x0002: 1, 0x0003: BAUD_CODES[baud],
        0x0004: 0, 0x0005: 0, 0x0006: 1, 0x0007: 1, 0x0008: 0, 0x0009: 0, 0x000B: 500,
        0x000E: 0, 0x000F: 0, 0x0010: 0, 0x0021: random_id & 0xFFFF,
    }


async def serve(args):
    slaves = {}
    for i, s in enumerate(args.stations):
        block = ModbusSparseDataBlock(
            registers(s, args.baud, args.temperature + 10 * i, args.random_id + i))
        slaves[s] = ModbusSlaveContext(hr=block, zero_mode=True)
    if len(args.stations) == 1:
        slaves[0] = slaves[args.stations[0]]
    context = ModbusServerContext(slaves=slaves, single=False)
    server = ModbusSerialServer(context, ModbusRtuFramer, port=args.path, baudrate=args.baud,
                                ignore_missing_slaves=True)
    await server.start()
    if server.transport is None:
        sys.exit(f"cannot open {args.path}")
    print("READY", flush=True)
    while True:
        await asyncio.sleep(3600)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("path")
    p.add_argument("--baud", type=int, default=9600, choices=sorted(BAUD_CODES))
    p.add_argument("--stations", type=stations, default=[1])
    p.add_argument("--temperature", type=int, default=250)
    p.add_argument("--random-id", type=int, default=0x1234)
    asyncio.run(serve(p.parse_args()))


if __name__ == "__main__":
    main()
