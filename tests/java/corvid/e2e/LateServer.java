package corvid.e2e;

import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * A service's application that sets itself up only when the test says so.
 * main("serve", ...) arms a shutdown hook that notes "hook", notes
 * "main serve", and waits (at most a minute) for the file "setup" in the journal
 * folder. Then, with "port N", it listens on 127.0.0.1:N; it notes "set up"
 * and, with "return", returns from main while a thread serves on until the
 * stop call, else waits in main until then. main("stop") needs what the
 * set-up made: before it, the call throws. With the file "hold-stop" in the
 * journal folder the stop call waits until "release-stop" is there too.
 * Each step goes to the journal (see Journal).
 */
public final class LateServer {
    private static volatile Object server;
    private static volatile boolean stopped;

    public static void main(String[] args) throws Exception {
        Path folder = Paths.get(System.getProperty("journal"));
        if (args[0].equals("stop")) {
            if (server == null) throw new IllegalStateException("not set up yet");
            Journal.note("stop call");
            if (Files.exists(folder.resolve("hold-stop"))) waitFor(folder.resolve("release-stop"));
            stopped = true;
            return;
        }
        boolean returns = false;
        int port = -1;
        for (int i = 1; i < args.length; i++) {
            if (args[i].equals("return")) returns = true;
            if (args[i].equals("port")) port = Integer.parseInt(args[++i]);
        }
        Runtime.getRuntime().addShutdownHook(new Thread(() -> Journal.note("hook")));
        Journal.note("main serve");
        waitFor(folder.resolve("setup"));
        ServerSocket socket = port < 0 ? null : new ServerSocket(port, 50, InetAddress.getLoopbackAddress());
        Thread serving = new Thread(() -> serve(socket));
        serving.start();
        server = serving;
        Journal.note("set up");
        if (returns) return;
        serving.join();
        Journal.note("returned");
    }

    private static void serve(ServerSocket socket) {
        try {
            if (socket != null) socket.setSoTimeout(10);
            while (!stopped) {
                if (socket == null) {
                    Thread.sleep(10);
                    continue;
                }
                try (Socket client = socket.accept()) {
                    client.getOutputStream().write('!');
                } catch (java.net.SocketTimeoutException e) {
                    // looks at stopped again
                }
            }
            if (socket != null) socket.close();
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }

    private static void waitFor(Path path) throws InterruptedException {
        for (int i = 0; i < 6000 && !Files.exists(path); i++) Thread.sleep(10);
    }
}
