package corvid.e2e;

import java.io.BufferedWriter;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

/**
 * What an application leaves behind at its end, in the folder named by the
 * property "journal": journal.txt gets one line per step in the order the
 * steps happened, and rows.txt gets 1,000 rows that sit in a buffer until a
 * shutdown hook closes it, as a database's unwritten pages do.
 */
public final class Journal {
    private Journal() {}

    public static synchronized void note(String step) {
        try {
            Files.write(folder().resolve("journal.txt"), (step + "\n").getBytes(StandardCharsets.UTF_8),
                    StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
    }

    /** A shutdown hook that notes "hook", and a non-daemon thread that notes "thread" a little later. */
    public static void arm(String who) {
        note(who);
        Runtime.getRuntime().addShutdownHook(new Thread(() -> note("hook")));
        Thread late = new Thread(() -> {
            sleep(500);
            note("thread");
        });
        late.start();
    }

    /** 1,000 rows held in a buffer that only the shutdown hook writes out. */
    public static void bufferRows() throws IOException {
        BufferedWriter rows = new BufferedWriter(
                Files.newBufferedWriter(folder().resolve("rows.txt"), StandardCharsets.UTF_8), 1 << 20);
        for (int i = 0; i < 1000; i++) rows.write("row " + i + "\n");
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            try {
                rows.close();
            } catch (IOException e) {
                throw new IllegalStateException(e);
            }
        }));
    }

    private static Path folder() {
        return Paths.get(System.getProperty("journal"));
    }

    private static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
