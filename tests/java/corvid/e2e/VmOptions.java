package corvid.e2e;

import com.sun.management.HotSpotDiagnosticMXBean;
import java.lang.management.ManagementFactory;

/**
 * Prints what the VM made of its options: each option it was created with
 * ("input=" lines), then for each argument the value of that VM flag
 * ("-XX:Name") or system property.
 */
public class VmOptions {
    public static void main(String[] args) {
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            System.out.println("input=" + option);
        }
        HotSpotDiagnosticMXBean flags = ManagementFactory.getPlatformMXBean(HotSpotDiagnosticMXBean.class);
        for (String name : args) {
            if (name.startsWith("-XX:")) {
                String flag = name.substring(4);
                System.out.println(name + "=" + flags.getVMOption(flag).getValue());
            } else {
                System.out.println(name + "=" + System.getProperty(name, "<unset>"));
            }
        }
    }
}
