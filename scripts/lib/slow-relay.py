#!/usr/bin/env python3
"""A TCP relay that behaves like a slow line between two networks.

Every byte is held for a fixed one-way delay and leaves no faster than the
line's rate, in each direction apart. It counts round trips: a burst from the
client after the server's answer reached it is one more, and so is each new
connection (its handshake). A control socket answers "reset" and "count"
(round trips, bytes to the server, bytes to the client, connections).

Usage: slow-relay.py LISTEN_HOST LISTEN_PORT SERVER_HOST SERVER_PORT
                     DELAY_MS RATE_MBIT CONTROL_SOCKET
"""
import asyncio
import collections
import os
import sys
import time


class Counts:
    def __init__(self):
        self.reset()

    def reset(self):
        self.trips = 0
        self.up = 0
        self.down = 0
        self.connections = 0


COUNTS = Counts()


class Line:
    """One direction of the line: a rate and a delay."""

    def __init__(self, delay, rate_bytes):
        self.delay = delay
        self.rate = rate_bytes
        self.free_at = 0.0

    def arrival(self, size, now):
        start = max(now, self.free_at)
        self.free_at = start + size / self.rate
        return self.free_at + self.delay


async def pump(reader, writer, line, on_read, on_delivered):
    queue = collections.deque()
    ready = asyncio.Event()
    done = False

    async def deliver():
        while True:
            while not queue:
                if done:
                    return
                ready.clear()
                await ready.wait()
            at, data = queue.popleft()
            wait = at - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                return
            writer.write(data)
            on_delivered()
            await writer.drain()

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            now = time.monotonic()
            if not data:
                break
            on_read(data)
            queue.append((line.arrival(len(data), now), data))
            ready.set()
    except (ConnectionError, OSError):
        pass
    queue.append((time.monotonic() + line.delay, None))
    done = True
    ready.set()
    try:
        await sender
    except (ConnectionError, OSError):
        pass
    try:
        writer.write_eof()
    except (ConnectionError, OSError, RuntimeError):
        pass


async def main():
    (listen_host, listen_port, server_host, server_port, delay_ms, rate_mbit,
     control) = sys.argv[1:8]
    delay = float(delay_ms) / 1000.0
    rate = float(rate_mbit) * 1e6 / 8.0

    async def client(creader, cwriter):
        COUNTS.connections += 1
        COUNTS.trips += 1  # the handshake
        await asyncio.sleep(2 * delay)
        try:
            sreader, swriter = await asyncio.open_connection(server_host, int(server_port))
        except OSError:
            cwriter.close()
            return
        state = {"answered": True}

        def up_read(data):
            COUNTS.up += len(data)
            if state["answered"]:
                COUNTS.trips += 1
                state["answered"] = False

        def up_delivered():
            pass

        def down_read(data):
            COUNTS.down += len(data)

        def down_delivered():
            state["answered"] = True

        await asyncio.gather(
            pump(creader, swriter, Line(delay, rate), up_read, up_delivered),
            pump(sreader, cwriter, Line(delay, rate), down_read, down_delivered))
        for w in (cwriter, swriter):
            try:
                w.close()
            except (ConnectionError, OSError):
                pass

    async def control_client(reader, writer):
        while True:
            line = await reader.readline()
            if not line:
                break
            command = line.strip().decode()
            if command == "reset":
                COUNTS.reset()
                writer.write(b"ok\n")
            elif command == "count":
                writer.write(("%d %d %d %d\n" % (COUNTS.trips, COUNTS.up, COUNTS.down,
                                                 COUNTS.connections)).encode())
            else:
                writer.write(b"?\n")
            await writer.drain()
        writer.close()

    if os.path.exists(control):
        os.unlink(control)
    relay = await asyncio.start_server(client, listen_host, int(listen_port))
    ctl = await asyncio.start_unix_server(control_client, control)
    os.chmod(control, 0o600)
    async with relay, ctl:
        await asyncio.gather(relay.serve_forever(), ctl.serve_forever())


if __name__ == "__main__":
    asyncio.run(main())
