package corvid.e2e;

import java.util.ArrayList;
import java.util.List;

/**
 * Meets the launcher's watchdog. "suspend" stops the watchdog's own thread
 * (Thread.suspend, which Java 17 still carries) and then waits, as a hung
 * application would look from outside; "churn MS" keeps the collector busy
 * for MS milliseconds and ends normally.
 */
public class WatchdogVictim {
    @SuppressWarnings("removal")
    public static void main(String[] args) throws Exception {
        if (args[0].equals("suspend")) {
            Thread probe = null;
            for (Thread t : Thread.getAllStackTraces().keySet()) {
                if (t.getName().equals("Corvid watchdog")) probe = t;
            }
            if (probe == null) {
                System.out.println("no watchdog");
                return;
            }
            probe.suspend();
            System.out.println("suspended");
            System.out.flush();
            Thread.sleep(600_000);
            System.out.println("never");
            return;
        }
        long end = System.nanoTime() + Long.parseLong(args[1]) * 1_000_000L;
        List<byte[]> kept = new ArrayList<>();
        long rounds = 0;
        while (System.nanoTime() < end) {
            kept.add(new byte[64 * 1024]);
            if (kept.size() > 400) kept.subList(0, 200).clear();
            rounds++;
        }
        System.out.println("done " + (rounds > 0));
    }
}
