package corvid.e2e;

/**
 * Ends in the way its first argument names: "exit N" calls System.exit(N),
 * "throw" throws from main while a non-daemon thread finishes a little
 * later, "worker" returns from main while a non-daemon thread finishes
 * its work a little later, "recurse" overflows the stack of the thread that
 * runs main and of a new thread, and recovers from both.
 */
public class Ending {
    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "exit":
                System.out.println("exiting");
                System.exit(Integer.parseInt(args[1]));
                break;
            case "throw": {
                Thread t = new Thread(() -> {
                    sleep(400);
                    System.out.println("worker after throw");
                });
                t.start();
                throw new IllegalStateException("boom from main");
            }
            case "worker": {
                Thread t = new Thread(() -> {
                    sleep(400);
                    System.out.println("worker done");
                });
                t.start();
                System.out.println("main returned");
                break;
            }
            case "recurse": {
                System.out.println("main " + overflow());
                String[] result = new String[1];
                Thread t = new Thread(() -> result[0] = overflow());
                t.start();
                t.join();
                System.out.println("thread " + result[0]);
                break;
            }
            default:
                throw new IllegalArgumentException(args[0]);
        }
    }

    private static int depth(int n) {
        return n == 0 ? 0 : 1 + depth(n - 1);
    }

    private static String overflow() {
        try {
            return "no overflow " + depth(Integer.MAX_VALUE);
        } catch (StackOverflowError e) {
            return "recovered";
        }
    }

    private static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
