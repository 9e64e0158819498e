package corvid.e2e;

import java.lang.instrument.Instrumentation;

/** A jar's Launcher-Agent-Class: runs before the main class. */
public class JarAgent {
    public static void agentmain(String options, Instrumentation instrumentation) {
        System.setProperty("t.agent", "ran " + (instrumentation != null));
    }
}
