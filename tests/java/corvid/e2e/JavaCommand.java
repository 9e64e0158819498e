package corvid.e2e;

import java.lang.management.ManagementFactory;
import java.lang.reflect.Field;
import java.util.Map;
import java.util.TreeMap;

/**
 * What a java command line left in the VM: the module and class path
 * options the VM received, the "t." properties, whether java.lang is open,
 * which class path entries are set, the command tools see, and the
 * arguments.
 */
public class JavaCommand {
    public static void main(String[] args) throws Exception {
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            if (option.startsWith("--")) System.out.println("vm=" + option);
        }
        Map<String, String> props = new TreeMap<>();
        for (String name : System.getProperties().stringPropertyNames()) {
            if (name.startsWith("t.")) props.put(name, System.getProperty(name));
        }
        for (Map.Entry<String, String> e : props.entrySet()) {
            System.out.println("prop " + e.getKey() + "=[" + e.getValue().replace("\n", "\\n").replace("\t", "\\t")
                    .replace("\r", "\\r").replace("\f", "\\f") + "]");
        }
        Field value = String.class.getDeclaredField("value");
        boolean opened;
        try {
            value.setAccessible(true);
            opened = true;
        } catch (RuntimeException e) {
            opened = false;
        }
        System.out.println("opened=" + opened);
        System.out.println("modules=" + ModuleLayer.boot().findModule("java.sql").isPresent());
        System.out.println("classpath=" + System.getProperty("java.class.path"));
        System.out.println("command=" + System.getProperty("sun.java.command"));
        for (String arg : args) System.out.println("arg=" + arg);
    }
}
