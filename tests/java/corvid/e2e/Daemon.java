package corvid.e2e;

/**
 * A service's application. main("serve") notes "main", arms a shutdown hook
 * that notes "hook", and waits until a second call main("stop") arrives,
 * then notes "returned". main("deaf") never hears its stop call and waits
 * for good; main("fail") notes "main fail" and ends with System.exit(3).
 * Every step goes to the journal (see Journal).
 */
public class Daemon {
    private static volatile boolean stopped;

    public static void main(String[] args) throws Exception {
        String what = args.length > 0 ? args[0] : "";
        if (what.equals("stop")) {
            Journal.note("stop call");
            stopped = true;
            return;
        }
        Journal.note("main " + what);
        if (what.equals("fail")) System.exit(3);
        Runtime.getRuntime().addShutdownHook(new Thread(() -> Journal.note("hook")));
        System.out.println("serving");
        System.out.flush();
        boolean deaf = what.equals("deaf");
        for (int i = 0; i < 6000 && (deaf || !stopped); i++) Thread.sleep(10);
        Journal.note("returned");
    }
}
